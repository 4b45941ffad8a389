import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { BootloaderRepair } from "../../src/setup/BootloaderRepair";
import { RescueController } from "../../src/setup/rescueController";
import { waitForDrive } from "../../src/setup/uf2_recovery";
import { FakeDrive, fakeDownloads, manifest, settle } from "./fakeDrive";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function rescue(drive: FakeDrive, fetchManifest = async () => manifest()) {
  const d = fakeDownloads();
  const controller = new RescueController({
    fetchManifest,
    download: d.download,
    hash: d.hash,
    findDrive: drive.find,
    write: drive.write,
    waitDrive: (ms) => waitForDrive(ms, true, drive.find),
    waitGone: (ms) => waitForDrive(ms, false, drive.find),
  });
  return { controller, downloads: d.downloads };
}

describe("rescue runs", () => {
  it("flashes both images from a drive found within 30 s", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true });
    const { controller } = rescue(drive);
    const phases: string[] = [];
    controller.store.subscribe(() => phases.push(controller.store.get().phase));
    await settle(controller.run());
    expect(drive.writes).toEqual(["reset", "main"]);
    expect(controller.store.get()).toMatchObject({ phase: "done", mainPending: false });
    expect([...new Set(phases)]).toEqual(["idle", "preparing", "resetting", "secondBootloader", "restoring", "done"]);
  });

  it("after a lost second drive, the retry writes only the normal image and downloads nothing", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true, noReturn: true });
    const { controller, downloads } = rescue(drive);
    await settle(controller.run());
    expect(controller.store.get()).toMatchObject({ phase: "error", errorText: "noSecondDrive", mainPending: true });
    downloads.length = 0;
    drive.writes = [];
    drive.present = true;
    await settle(controller.run());
    expect(drive.writes).toEqual(["main"]);
    expect(downloads).toEqual([]);
    expect(controller.store.get()).toMatchObject({ phase: "done", mainPending: false });
  });

  it("fails with noDrive after 30 s without a drive, having written nothing", async () => {
    const drive = new FakeDrive();
    const { controller } = rescue(drive);
    const started = Date.now();
    await settle(controller.run());
    expect(controller.store.get()).toMatchObject({ phase: "error", errorText: "noDrive", mainPending: false });
    expect(Date.now() - started).toBeGreaterThanOrEqual(30_000);
    expect(Date.now() - started).toBeLessThan(31_000);
    expect(drive.writes).toEqual([]);
  });

  it("shows a manifest failure as it came and ignores a second press while running", async () => {
    const drive = Object.assign(new FakeDrive(), { present: true });
    const { controller } = rescue(drive, async () => Promise.reject(new Error("BAD_MANIFEST")));
    const first = controller.run();
    void controller.run();
    await settle(first);
    expect(controller.store.get()).toMatchObject({ phase: "error", errorText: "BAD_MANIFEST" });
  });
});

describe("BootloaderRepair", { timeout: 30_000 }, () => {
  it("renders nothing and reports itself inactive while no drive is present", async () => {
    const drive = new FakeDrive();
    const onActive = vi.fn();
    const { container } = render(
      <BootloaderRepair onActive={onActive} onBusyChange={() => {}} controller={rescue(drive).controller} />,
    );
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    expect(container.innerHTML).toBe("");
    expect(onActive).toHaveBeenLastCalledWith(false);
  });

  it("appears with the drive, stays past idle when it goes, and reports its busy run", async () => {
    const drive = new FakeDrive();
    const onActive = vi.fn();
    const onBusy = vi.fn();
    render(<BootloaderRepair onActive={onActive} onBusyChange={onBusy} controller={rescue(drive).controller} />);
    drive.present = true;
    await act(() => vi.advanceTimersByTimeAsync(2_600));
    expect(onActive).toHaveBeenLastCalledWith(true);
    await act(async () => screen.getByRole("button", { name: "救援键盘" }).click());
    expect(screen.getByRole("alert").textContent).toContain("将清空设置和蓝牙配对");
    drive.present = false;
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole("button", { name: "清空设置并救援" })).toBeTruthy();
    drive.present = true;
    await act(async () => screen.getByRole("button", { name: "清空设置并救援" }).click());
    expect(onBusy).toHaveBeenLastCalledWith(true);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(onBusy).toHaveBeenLastCalledWith(false);
    expect(screen.getByText("重置固件及正式固件已刷入。请重新连接键盘并核对版本。")).toBeTruthy();
  });
});
