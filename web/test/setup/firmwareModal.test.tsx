import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import type { RpcConnectionHandle } from "../../src/rpc/client";
import { FirmwareUpdateModal } from "../../src/setup/FirmwareUpdateModal";
import { FirmwareFlow, type FirmwareDeps } from "../../src/setup/firmwareFlow";
import { manifest } from "./fakeDrive";

const CONN = { label: "USB" } as RpcConnectionHandle;

function flowWith(patch: Partial<FirmwareDeps> = {}) {
  return new FirmwareFlow({
    call: () => vi.fn(),
    closeRequests: vi.fn(),
    fetchManifest: async () => manifest(),
    download: vi.fn(),
    hash: vi.fn(),
    write: vi.fn(),
    waitDrive: vi.fn(),
    waitGone: vi.fn(),
    sleep: vi.fn(),
    ...patch,
  });
}

function show(flow: FirmwareFlow, props: { conn?: RpcConnectionHandle | null; currentVersion?: string | null } = {}) {
  const onClose = vi.fn();
  render(
    <FirmwareUpdateModal
      open
      onClose={onClose}
      conn={props.conn === undefined ? CONN : props.conn}
      deviceSerial="d04b"
      currentVersion={props.currentVersion === undefined ? "fw-20250101" : props.currentVersion}
      onRestored={() => {}}
      onUpdated={() => {}}
      flow={flow}
    />,
  );
  return onClose;
}

const button = (name: string | RegExp) => screen.getByRole("button", { name, hidden: true }) as HTMLButtonElement;

describe("FirmwareUpdateModal", { timeout: 60_000 }, () => {
  afterEach(cleanup);

  it("offers the update for a newer release, only while a keyboard is connected", async () => {
    show(flowWith(), { conn: null });
    await screen.findByText("发现新版本固件");
    expect(screen.getByText("最新版本: fw-20250601")).toBeTruthy();
    expect(button("立即更新").disabled).toBe(true);
    expect(screen.getByText("固件更新完成后，需要手动重启一次键盘。")).toBeTruthy();
  });

  it("offers a reinstall to a keyboard without a version, and says so without a recovery pair", async () => {
    show(flowWith(), { currentVersion: null });
    await screen.findByText("固件已是最新版本");
    expect(screen.getByText("当前版本: 未知")).toBeTruthy();
    expect(button("刷入设置重置固件")).toBeTruthy();
    cleanup();
    show(flowWith({ fetchManifest: async () => manifest({ capabilities: {} }) }));
    await screen.findByText("更新清单缺少可核验的重置与正式固件组合，已禁止直接刷入正式固件。");
    expect(screen.queryByRole("button", { name: "立即更新", hidden: true })?.hasAttribute("disabled")).toBe(true);
  });

  it("keeps the dialog open while busy and shows each error as its text, or raw", async () => {
    const flow = flowWith();
    show(flow);
    await screen.findByText("发现新版本固件");
    await act(async () => flow.store.set({ phase: "updating", step: "bootloader", bootEntry: "bound" }));
    expect(screen.getByText(/按主控层的旋钮键进入刷机模式/)).toBeTruthy();
    expect(button("关闭").disabled).toBe(true);
    await act(async () =>
      flow.store.set({ phase: "error", errorKey: "noDrive", errorDetail: "noDrive", mainPending: false }),
    );
    expect(screen.getByText("必要时会自动绑定一个按键，并提示按哪个键。")).toBeTruthy();
    expect(button("重新检测磁盘")).toBeTruthy();
    await act(async () =>
      flow.store.set({
        errorKey: "Expected exactly one UF2 bootloader drive, found 2; disconnect other UF2 devices",
        mainPending: true,
      }),
    );
    expect(screen.getAllByText(/Expected exactly one UF2 bootloader drive/).length).toBeGreaterThan(0);
    expect(button("继续刷回正式固件")).toBeTruthy();
    expect(screen.getByText(/正式固件尚未恢复/)).toBeTruthy();
  });

  it("lists the backup's layers for restore, naming an unnamed one by its place", async () => {
    const flow = flowWith();
    show(flow);
    await screen.findByText("发现新版本固件");
    const layer = (originalId: number, originalIndex: number, name: string) => ({
      originalId,
      originalIndex,
      name,
      deviceIcon: 0,
      keys: [],
      sensors: [],
      keyNames: [],
    });
    await act(async () =>
      flow.store.set({
        phase: "restorePrompt",
        shownBackup: {
          schema: 1,
          capturedAt: "2025-01-01T00:00:00.000Z",
          mainLayerId: 0,
          factoryLayerIds: [1, 2],
          layers: [layer(3, 1, "Fn"), layer(4, 2, "")],
          macros: [],
        },
        chosen: [],
      }),
    );
    expect(screen.getByText("按键层 2")).toBeTruthy();
    expect(button("恢复选中层").disabled).toBe(true);
    await act(async () => screen.getByRole("checkbox", { name: "Fn", hidden: true }).click());
    expect(flow.store.get().chosen).toEqual([3]);
    expect(button("恢复选中层").disabled).toBe(false);
  });
});
