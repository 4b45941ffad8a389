// The connection dialog's driver and port repairs as the system the program runs on offers them: on
// Linux beside a listed port that this user may not open, with texts of what Linux does.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import type { DeviceEntry } from "../../src/app/keyboardLink";
import { useI18n, type Lang } from "../../src/i18n";
import { en } from "../../src/i18n/en";
import { zh } from "../../src/i18n/zh";
import { useAppBridge } from "./appBridge";
import { renderApp } from "./renderApp";
import { fakeLink } from "./fakeLink";

const LINUX_AGENT =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
const WINDOWS_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0";

const NO_ACCESS = "无权打开 /dev/ttyACM1：当前账户没有读写该串口的权限，请点「修复串口权限」后重试";
const closedPort: DeviceEntry = {
  label: `Studio 改键口 · ${NO_ACCESS}`,
  id: "/dev/ttyACM1",
  kind: "busy",
  busyReason: NO_ACCESS,
  connected: false,
  busyCause: "noAccess",
};
const HELPER_MISSING = "The device helper is not installed (/usr/libexec/dorvalink-studio/dorvalink-device-helper)";

// The connection dialog's list loads after the window's first commit; it is loaded once up front, so
// that a test on a busy machine does not end while its chunk is still arriving.
beforeAll(() => import("../../src/app/connect/DeviceList"));

const fake = useAppBridge(true);
const agent = vi.spyOn(navigator, "userAgent", "get");
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  localStorage.clear();
});

const flush = async () => {
  for (let i = 0; i < 4; i++) await act(() => vi.advanceTimersByTimeAsync(0));
};

let switchLanguage: (lang: Lang) => void = () => {};
function LanguageSwitch() {
  switchLanguage = useI18n().setLang;
  return null;
}

async function mount(userAgent: string, devices: DeviceEntry[], lang: "en" | "zh" = "en") {
  agent.mockReturnValue(userAgent);
  localStorage.setItem("ezadir-language", lang);
  const rig = fakeLink(devices);
  renderApp(rig.link, <LanguageSwitch />);
  await flush();
  return rig;
}

const button = (name: string) => screen.queryByRole("button", { name });

describe("connection dialog repairs", { timeout: 30000 }, () => {
  it.each([
    ["Linux, a port closed to this user", LINUX_AGENT, [closedPort], "portAccessRepairButton", "portAccessRepairHint"],
    ["Linux, no port", LINUX_AGENT, [], "portAccessRepairButton", "portAccessRepairHint"],
    ["Windows, no port", WINDOWS_AGENT, [], "comRepairButton", "comRepairHint"],
    ["Windows, a busy port", WINDOWS_AGENT, [closedPort], null, null],
  ] as const)("%s", async (_name, userAgent, devices, buttonKey, hintKey) => {
    await mount(userAgent, [...devices]);
    for (const key of ["portAccessRepairButton", "comRepairButton"] as const)
      expect(button(en[key]) !== null, key).toBe(key === buttonKey);
    for (const key of ["portAccessRepairHint", "comRepairHint"] as const)
      expect(screen.queryByText(en[key]) !== null, key).toBe(key === hintKey);
  });

  it("on Linux offers the driver install beside listed ports and lists again once the helper has ended", async () => {
    fake()
      .handle("serial_driver_issue", () => true)
      .handle("install_usbser_driver", () => "elevation-requested");
    const rig = await mount(LINUX_AGENT, [closedPort]);
    fireEvent.click(button(en.driverInstallButton)!);
    expect(screen.getByText(en.driverInstallRequestedLinux)).toBeTruthy();
    rig.state.devices = [{ ...closedPort, kind: "studio", busyReason: null, label: "Studio 改键口" }];
    fake()
      .handle("serial_driver_issue", () => false)
      .handle("serial_repair_needed", () => false);
    await flush();
    expect(screen.getByRole("option", { name: "Studio 改键口（/dev/ttyACM1）" })).toBeTruthy();
    expect(button(en.driverInstallButton)).toBeNull();
    expect(button(en.portAccessRepairButton)).toBeNull();
  });

  it.each([
    ["en", "install_usbser_driver", en],
    ["zh", "install_usbser_driver", zh],
    ["en", "serial_repair_ghosts", en],
    ["zh", "serial_repair_ghosts", zh],
  ] as const)("%s: says the installed package is needed when %s finds no helper", async (lang, command, texts) => {
    fake()
      .handle("serial_driver_issue", () => true)
      .handle(command, () => Promise.reject(HELPER_MISSING));
    await mount(LINUX_AGENT, [], lang);
    const press = command === "install_usbser_driver" ? texts.driverInstallButton : texts.portAccessRepairButton;
    fireEvent.click(button(press)!);
    await flush();
    expect(screen.getByText(texts.deviceHelperMissing)).toBeTruthy();
  });

  it("shows a port closed to this user as a busy row with its reason, the repair beside it", async () => {
    await mount(LINUX_AGENT, [closedPort], "zh");
    const row = screen.getByRole("option", { name: "Studio 改键口 · " + NO_ACCESS + "（/dev/ttyACM1）" });
    expect(row.getAttribute("aria-disabled")).toBe("true");
    expect(row.textContent).toContain(`（${NO_ACCESS}）`);
    expect(button(zh.portAccessRepairButton)).toBeTruthy();
    expect(screen.getByText(zh.portAccessRepairHint)).toBeTruthy();
    expect(button(zh.stopMonitorRetry)).toBeNull();
  });

  it("says the package is needed in the language of the moment, also after a switch", async () => {
    fake().handle("serial_repair_ghosts", () => Promise.reject(HELPER_MISSING));
    await mount(LINUX_AGENT, [closedPort]);
    fireEvent.click(button(en.portAccessRepairButton)!);
    await flush();
    expect(screen.getByText(en.deviceHelperMissing)).toBeTruthy();
    act(() => switchLanguage("zh"));
    expect(screen.getByText(zh.deviceHelperMissing)).toBeTruthy();
    expect(screen.queryByText(en.deviceHelperMissing)).toBeNull();
  });

  it("shows the repair's report of what it found and changed, then asks again and lists again", async () => {
    const report =
      "Found:\n  /dev/ttyACM1: you can open it: no\nChanged:\n- Nothing: The permission prompt was dismissed.\n";
    fake().handle("serial_repair_ghosts", () => report);
    const rig = await mount(LINUX_AGENT, [closedPort]);
    fireEvent.click(button(en.portAccessRepairButton)!);
    expect(screen.getByText(en.portAccessRepairRequested)).toBeTruthy();
    await flush();
    expect(screen.getByText((_, el) => el?.tagName === "P" && el.textContent === report)).toBeTruthy();

    fake().handle("serial_repair_ghosts", () => "Found:\nChanged:\n- Installed the udev rule\n");
    fake().handle("serial_repair_needed", () => false);
    fireEvent.click(button(en.portAccessRepairButton)!);
    rig.state.devices = [{ ...closedPort, kind: "studio", busyReason: null, label: "Studio 改键口" }];
    await flush();
    expect(screen.getByRole("option", { name: "Studio 改键口（/dev/ttyACM1）" })).toBeTruthy();
    // The block (report included) stays only while the question still answers yes.
    expect(button(en.portAccessRepairButton)).toBeNull();
  });
});
