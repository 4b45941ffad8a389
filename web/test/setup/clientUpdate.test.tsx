import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { ClientUpdateModal } from "../../src/setup/ClientUpdateModal";
import { checkClientUpdate, checkFirmwareUpdate } from "../../src/setup/useUpdateAvailability";

const SHA = "ab".repeat(32);
const manifest = (patch: Record<string, unknown> = {}) => ({
  version: "2.0.1",
  app_version: "2.0.1-beta",
  notes: "Line one\nLine two",
  platforms: {
    windows: { files: [{ name: "Dorvalink-Setup.exe", url: "https://dl.test/app/Dorvalink-Setup.exe", sha256: SHA }] },
    linux: { files: [{ name: "Dorvalink.AppImage", url: "https://dl.test/app/x.AppImage", sha256: SHA }] },
  },
  ...patch,
});

let fake: FakeBridge;
let previous: Bridge;
const agent = vi.spyOn(navigator, "userAgent", "get");

beforeEach(() => {
  fake = new FakeBridge().handle("app.version", () => "2.0.0");
  previous = setBridge(fake);
  agent.mockReturnValue("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
});
afterEach(() => {
  cleanup();
  setBridge(previous);
});

async function openDialog(m: unknown) {
  fake.handle("fetch_app_manifest", () => JSON.stringify(m));
  render(<ClientUpdateModal open onClose={() => {}} />);
  await screen.findByText("发现新的客户端版本");
}

describe("ClientUpdateModal", { timeout: 30_000 }, () => {
  it("shows the comparable version with the release in brackets and downloads with progress", async () => {
    let finish!: (path: string) => void;
    fake.handle("client_download_installer", () => new Promise<string>((resolve) => (finish = resolve)));
    await openDialog(manifest());
    expect(screen.getByText(/最新版本: 2\.0\.1-beta/)).toBeTruthy();
    expect(screen.getByText("(2.0.1)")).toBeTruthy();
    expect(screen.getByText(/Line one/).textContent).toBe("Line one\nLine two");
    await act(async () => screen.getByRole("button", { name: "下载 Windows 客户端" }).click());
    expect(fake.calls.at(-1)).toEqual({
      command: "client_download_installer",
      args: { platform: "windows", filename: "Dorvalink-Setup.exe", sha256: SHA },
    });
    const button = screen.getByRole("button", { name: /正在下载… 0%/ });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await act(async () =>
      fake.emit("client_download_progress", { downloaded: 10, total: 40, percent: 25, filename: "x" }),
    );
    await act(async () =>
      fake.emit("client_download_progress", { downloaded: 20, total: null, percent: null, filename: "x" }),
    );
    expect(screen.getByRole("button", { name: /正在下载… 25%/ })).toBeTruthy();
    await act(async () => finish("/home/u/Downloads/Dorvalink-Setup.exe"));
    expect(screen.getByText("/home/u/Downloads/Dorvalink-Setup.exe")).toBeTruthy();
    expect(screen.getByRole("link", { name: /在浏览器中打开/ }).getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("refuses an installer without a valid digest before calling the native side", async () => {
    const bad = manifest();
    bad.platforms.windows.files[0].sha256 = "a".repeat(63);
    await openDialog(bad);
    await act(async () => screen.getByRole("button", { name: "下载 Windows 客户端" }).click());
    expect(screen.getByText("缺少有效的安装包 SHA-256")).toBeTruthy();
    expect(fake.calls.map((c) => c.command)).not.toContain("client_download_installer");
  });

  it("on Linux says the platform is no longer supported and offers nothing", async () => {
    agent.mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    await openDialog(manifest());
    expect(screen.getByRole("alert").textContent).toBe("Linux 已停止维护，不再提供下载");
    expect(screen.queryByRole("button", { name: /下载/ })).toBeNull();
  });

  it("renders the browser link only for an https address", async () => {
    const m = manifest();
    m.platforms.windows.files[0].url = "javascript:alert(1)";
    await openDialog(m);
    expect(screen.queryByRole("link")).toBeNull();
  });

  it("says the client is up to date, or that the check failed", async () => {
    fake.handle("app.version", () => "2.0.1");
    fake.handle("fetch_app_manifest", () => JSON.stringify(manifest({ app_version: "2.0.1" })));
    render(<ClientUpdateModal open onClose={() => {}} />);
    await screen.findByText("客户端已是最新版本");
    cleanup();
    fake.handle("fetch_app_manifest", () => Promise.reject("Manifest signature verification failed"));
    render(<ClientUpdateModal open onClose={() => {}} />);
    await screen.findByText("检查客户端更新失败");
  });
});

describe("availability", () => {
  it("compares the manifest with the running client, quietly failing to false", async () => {
    fake.handle("fetch_app_manifest", () => JSON.stringify(manifest()));
    expect(await checkClientUpdate()).toBe(true);
    fake.handle("app.version", () => Promise.reject("no"));
    fake.handle("fetch_app_manifest", () => JSON.stringify({ version: "0.0.1" }));
    expect(await checkClientUpdate()).toBe(true);
    fake.handle("fetch_app_manifest", () => JSON.stringify({ version: "release" }));
    expect(await checkClientUpdate()).toBe(false);
    fake.handle("fetch_app_manifest", () => "{");
    expect(await checkClientUpdate()).toBe(false);
  });

  it("reports firmware only for a known keyboard version", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.handle("fetch_firmware_manifest", () => JSON.stringify({ version: "fw-20250601" }));
    expect(await checkFirmwareUpdate("fw-20250101")).toBe(true);
    expect(await checkFirmwareUpdate("unknown")).toBe(false);
    expect(await checkFirmwareUpdate(null)).toBe(false);
    fake.handle("fetch_firmware_manifest", () => Promise.reject("HTTP 500"));
    expect(await checkFirmwareUpdate("fw-20250101")).toBe(false);
    expect(errors).toHaveBeenCalledWith("Firmware update check failed", "HTTP 500");
    errors.mockRestore();
  });
});
