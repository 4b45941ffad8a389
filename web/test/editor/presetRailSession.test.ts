import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import type { PresetApplyResult } from "../../src/editor/presets/apply";
import { OFFICIAL_PRESETS } from "../../src/editor/presets/official";
import { PresetRailSession } from "../../src/editor/rail/presetRailSession";

let previous: Bridge;
beforeEach(() => {
  localStorage.clear();
  previous = setBridge(new FakeBridge().handle("fetch_layer_preset_index", () => Promise.reject("offline")));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  setBridge(previous);
  vi.restoreAllMocks();
});

describe("the preset rail session", () => {
  it("applies one preset at a time and keeps a failure's text with the preset it belongs to", async () => {
    let finish!: (result: PresetApplyResult) => void;
    const apply = vi.fn(
      (): Promise<PresetApplyResult> =>
        new Promise((resolve, reject) => (apply.mock.calls.length === 1 ? (finish = resolve) : reject(null))),
    );
    const session = new PresetRailSession({ apply });
    const [first, second] = OFFICIAL_PRESETS;
    const running = session.apply(first);
    await session.apply(second);
    expect(apply).toHaveBeenCalledTimes(1);
    expect(session.state.get().applying).toBe(first.id);
    finish({ ok: false, reason: "unsaved" });
    await running;
    expect(session.state.get()).toMatchObject({ applying: null, last: { presetId: first.id } });
    await session.apply(second);
    expect(session.state.get().last).toEqual({
      presetId: second.id,
      result: { ok: false, reason: "failed", message: "unknown" },
    });
  });

  it("a share code that does not decode leaves the imports as they were", () => {
    const session = new PresetRailSession({ apply: vi.fn() });
    session.setImportText("not a share code");
    session.parse();
    expect(session.state.get()).toMatchObject({ importError: expect.any(String), imported: [] });
  });
});
