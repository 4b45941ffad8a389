import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, cleanup } from "@testing-library/react";
import { useState } from "react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { DashboardSidebar } from "../../src/dashboard/DashboardSidebar";
import { KeymapLayersContext, type KeymapLayers } from "../../src/editor/keyboard/keymapLayers";
import { FakeMonitorClient, live, renderProvider } from "./support";

let fake: FakeBridge;
let previous: Bridge;

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge()
    .handle("monitor_status", () => ({ installed: true, running: false, version: "", mode: "codex" }))
    .handle("monitor_push_mapping", () => null)
    .handle("floating_is_open", () => false)
    .handle("floating_get_config", () => ({}))
    .handle("deepseek_observer_status", () => Promise.reject("not available"))
    .handle("trae_observer_status", () => Promise.reject("not available"));
  previous = setBridge(fake);
});
afterEach(() => {
  cleanup();
  setBridge(previous);
  vi.useRealTimers();
});

it(
  "hands the map of the editor's layers to the monitor whenever a name change changes it",
  { timeout: 30_000 },
  async () => {
    const client = new FakeMonitorClient();
    client.liveAnswer = () => live();
    const keymap = (names: string[]): KeymapLayers => ({
      layers: names.map((name, id) => ({ id, name })),
      presets: [],
    });
    let setKeymap: (k: KeymapLayers) => void = () => {};
    function Editor() {
      const [value, set] = useState(keymap(["Base", "Codex", "WorkBuddy", "Fn"]));
      setKeymap = set;
      return (
        <KeymapLayersContext.Provider value={value}>
          <DashboardSidebar />
        </KeymapLayersContext.Provider>
      );
    }
    renderProvider(client, <Editor />);
    const pushes = () => fake.calls.filter((c) => c.command === "monitor_push_mapping").map((c) => c.args);
    const show = async (names: string[]) => {
      act(() => setKeymap(keymap(names)));
      await act(() => vi.advanceTimersByTimeAsync(0));
    };
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(pushes()).toEqual([{ mapping: { "1": "codex", "2": "workbuddy" } }]);
    // A binding edit gives a new keymap with the same names: nothing new to send.
    await show(["Base", "Codex", "WorkBuddy", "Fn"]);
    expect(pushes()).toHaveLength(1);
    await show(["Base", "Codex", "WorkBuddy", "Claude"]);
    await show(["Base", "Codex", "WorkBuddy", "Claude", "Trae Agent"]);
    expect(pushes().slice(1)).toEqual([
      { mapping: { "1": "codex", "2": "workbuddy", "3": "claude" } },
      { mapping: { "1": "codex", "2": "workbuddy", "3": "claude", "4": "trae" } },
    ]);
  },
);
