import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import type { DeviceEntry } from "../../src/app/keyboardLink";
import { useAppBridge } from "./appBridge";
import { renderApp } from "./renderApp";
import { fakeLink, studioPort } from "./fakeLink";

// What the app loads on demand is loaded once up front: a test that ends while a chunk is still
// arriving (a busy machine) would have it land after this file's environment is gone.
beforeAll(() =>
  Promise.all([
    import("../../src/app/EditorScreen"),
    import("../../src/setup/LicenseNoticeModal"),
    import("../../src/setup/FirmwareUpdateModal"),
    import("../../src/setup/ClientUpdateModal"),
    import("../../src/editor/ble/BleProfilesModal"),
    import("../../src/app/connect/DeviceList"),
    import("../../src/app/header/DeviceMenu"),
  ]),
);

useAppBridge(false);
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("ezadir-language", "en");
});

const mount = (rig: ReturnType<typeof fakeLink>) => renderApp(rig.link);

const dialogOpen = (title: string) => screen.getByText(title).closest("dialog")?.hasAttribute("open") ?? false;
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

async function pickKeyboard() {
  await flush();
  await flush();
  const row = screen.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" });
  fireEvent.click(row);
  await flush();
  await flush();
}

// Rendering the whole window in jsdom is slow on a busy machine; the clock inside is fake anyway.
describe("App", { timeout: 30000 }, () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: false }));

  it("opens the connection dialog at start and connects to the chosen keyboard", async () => {
    const rig = fakeLink([studioPort]);
    mount(rig);
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(true);
    await pickKeyboard();
    expect(rig.state.log).toEqual(["open /dev/ttyACM1", "handshake Dorvalink K60"]);
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(false);
    expect(screen.getAllByText("Dorvalink K60").length).toBeGreaterThan(0);
    expect(screen.queryByText("Connect device")).toBeNull();
  });

  it("keeps a locked keyboard behind the unlock dialog until it reports the unlock", async () => {
    const rig = fakeLink([studioPort], { lock: 0 });
    mount(rig);
    await pickKeyboard();
    expect(dialogOpen("Unlock To Continue")).toBe(true);
    fireEvent.keyDown(document, { key: "Escape" });
    await flush();
    expect(dialogOpen("Unlock To Continue")).toBe(true);
    act(() => rig.notify("rpc_notification.core.lockStateChanged", 1));
    await flush();
    expect(dialogOpen("Unlock To Continue")).toBe(false);
  });

  it("takes a keyboard whose lock state cannot be read as unlocked after three tries", async () => {
    const rig = fakeLink([studioPort], { lock: "fail" });
    mount(rig);
    await pickKeyboard();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(rig.state.lockReads).toBe(3);
    expect(dialogOpen("Unlock To Continue")).toBe(false);
  });

  it.each([
    [
      "never answers",
      "no-answer",
      "Failed to connect: the device did not answer. Replug the keyboard or choose another port, then try again.",
    ],
    [
      "is another device",
      "wrong-device",
      "Failed to connect: the device answered, but not as a Dorvalink keyboard. Choose another port.",
    ],
    [
      "is locked",
      "locked",
      "Failed to connect: the keyboard is locked. Unlock it on the keyboard, then connect again.",
    ],
  ] as const)("says why when the keyboard %s and stays unconnected", async (_name, failure, text) => {
    const rig = fakeLink([studioPort], { answers: false, failure });
    mount(rig);
    await pickKeyboard();
    expect(screen.getAllByText(text)).toHaveLength(1);
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(true);
  });

  it("tries the same port again after a failed handshake", async () => {
    const rig = fakeLink([studioPort], { answers: false });
    mount(rig);
    await pickKeyboard();
    rig.state.kb.answers = true;
    fireEvent.click(screen.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" }));
    await flush();
    await flush();
    expect(rig.state.log).toEqual([
      "open /dev/ttyACM1",
      "handshake Dorvalink K60",
      "open /dev/ttyACM1",
      "handshake Dorvalink K60",
    ]);
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(false);
  });

  it("reconnects after an unplug when the keyboard comes back", async () => {
    const rig = fakeLink([studioPort]);
    mount(rig);
    await pickKeyboard();
    rig.state.devices = [];
    act(() => rig.unplug());
    await flush();
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(screen.getByText("Connection lost — reconnecting automatically…")).toBeTruthy();
    rig.state.devices = [studioPort];
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByText("Reconnected automatically")).toBeTruthy();
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(false);
  });

  it.each([
    ["with the end", false],
    ["after the loss", true],
  ])("stays disconnected after the tray's disconnect, told %s, until the user connects again", async (_, late) => {
    const rig = fakeLink([studioPort]);
    mount(rig);
    await pickKeyboard();
    act(() => rig.releaseFromTray({ wordAfterLoss: late }));
    await flush();
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(70000));
    expect(rig.state.log).toEqual(["open /dev/ttyACM1", "handshake Dorvalink K60"]);
    expect(screen.queryByText("Connection lost — reconnecting automatically…")).toBeNull();
    expect(screen.queryByText("Reconnected automatically")).toBeNull();

    // The user's own connection again; a later pulled cable is reconnected as before.
    fireEvent.click(screen.getByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" }));
    await flush();
    await flush();
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(false);
    act(() => rig.unplug());
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(screen.getByText("Reconnected automatically")).toBeTruthy();
  });

  it("lists Bluetooth keyboards on their own channel, connects to one and reconnects over Bluetooth", async () => {
    const ble: DeviceEntry = {
      label: "Dorvalink K60",
      id: '{"Unix":[47,111]}',
      kind: "studio",
      busyReason: null,
      connected: false,
    };
    const rig = fakeLink([studioPort], {}, [ble]);
    mount(rig);
    await flush();
    fireEvent.click(screen.getByRole("radio", { name: "Bluetooth" }));
    await flush();
    await flush();
    expect(screen.queryByRole("option", { name: "Dorvalink K60（/dev/ttyACM1）" })).toBeNull();
    fireEvent.click(screen.getByRole("option", { name: "Dorvalink K60（Bluetooth）" }));
    await flush();
    await flush();
    expect(rig.state.log).toEqual([`open ${ble.id}`, "handshake Dorvalink K60"]);
    expect(dialogOpen("Welcome to Dorvalink Studio")).toBe(false);

    // The link is lost; the keyboard is looked for again where it was, not on the USB list.
    act(() => rig.unplug());
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(3500));
    expect(rig.state.log.slice(2)).toEqual([`open ${ble.id}`, "handshake Bluetooth"]);
    expect(screen.getByText("Reconnected automatically")).toBeTruthy();
  });

  it("asks for a restart once when a known keyboard reports another firmware", async () => {
    localStorage.setItem("dv.lastFw.a1b2", "fw-20240101");
    const rig = fakeLink([studioPort]);
    mount(rig);
    await pickKeyboard();
    expect(screen.getAllByText("After a firmware update, restart the keyboard once manually")).toHaveLength(1);
    expect(localStorage.getItem("dv.lastFw.a1b2")).toBe("fw-20250101");
    await act(() => vi.advanceTimersByTimeAsync(10000));
    expect(screen.getAllByText("After a firmware update, restart the keyboard once manually")).toHaveLength(1);
  });
});
