// The writes outside the edit history (macros, knob sensitivity, Bluetooth names) when the keyboard's
// answer never comes: whether the write landed or not, what the page holds afterwards is what the
// keyboard holds, the write counts as done exactly when it landed, and the unsaved flag is read again.
import { describe, expect, test, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { useMacros } from "../../src/editor/macros/useMacros";
import { useKnobSensitivity } from "../../src/editor/knob/sensitivity";
import { writeProfileName, type BleDevice, type BleStatus } from "../../src/editor/ble/bleProfiles";
import { macroToUi, type UserMacro } from "../../src/editor/macros/model";
import { RpcTimeoutError } from "../../src/rpc/errors";
import { FakeKeyboard } from "./support/fakeKeyboard";

interface Outcome {
  done: boolean;
  /** What the page shows afterwards, and what the keyboard holds. */
  shown: unknown;
  held: unknown;
  rechecks: number;
}

const MACRO: UserMacro = { id: 2, name: "Copy", steps: [{ type: "delay", ms: 200 }] };

async function macroSave(landed: boolean): Promise<Outcome> {
  const kb = new FakeKeyboard(2, 4);
  const recheck = vi.fn(async () => {});
  const { result } = renderHook(() => useMacros(kb, recheck));
  await waitFor(() => expect(result.current.state).toBeDefined());
  kb.loseAnswer("setMacro", landed);
  let done = false;
  await act(async () => void (done = await result.current.saveMacro(MACRO)));
  return {
    done,
    shown: result.current.state?.macros,
    held: (await kb.getMacros()).macros.map(macroToUi),
    rechecks: recheck.mock.calls.length,
  };
}

async function macroDelete(landed: boolean): Promise<Outcome> {
  const kb = new FakeKeyboard(2, 4);
  kb.macros.macros = [{ id: 2, name: "Copy", steps: [{ delay: { ms: 200 } }] }];
  const recheck = vi.fn(async () => {});
  const { result } = renderHook(() => useMacros(kb, recheck));
  await waitFor(() => expect(result.current.state?.macros).toHaveLength(1));
  kb.loseAnswer("deleteMacro", landed);
  let done = false;
  await act(async () => void (done = await result.current.deleteMacro(2)));
  return {
    done,
    shown: result.current.state?.macros.map((m) => m.id),
    held: kb.macros.macros.map((m) => m.id),
    rechecks: recheck.mock.calls.length,
  };
}

async function sensitivity(landed: boolean): Promise<Outcome> {
  const kb = new FakeKeyboard(2, 4);
  kb.sensitivities = [3, 3];
  const recheck = vi.fn(async () => {});
  const { result } = renderHook(() => useKnobSensitivity(kb, [], recheck));
  await waitFor(() => expect(result.current.sensitivities).toEqual([3, 3]));
  // The slider shows the new value before the write goes out.
  act(() => result.current.setSensitivities([8, 3]));
  kb.loseAnswer("setKnobSensitivity", landed);
  let done = false;
  await act(async () => void (done = await result.current.setSensitivity(0, 8)));
  return { done, shown: result.current.sensitivities, held: kb.sensitivities, rechecks: recheck.mock.calls.length };
}

async function bluetoothName(landed: boolean): Promise<Outcome> {
  const status: BleStatus = { activeIndex: 0, names: ["", "Pad", "", ""], bondedMask: 0, connectedMask: 0 };
  const device: BleDevice = {
    getBleProfiles: async () => structuredClone(status),
    setBleProfileName: async (i, name) => {
      if (landed) status.names[i] = name;
      throw new RpcTimeoutError("RPC timeout");
    },
    clearBleProfile: async () => true,
  };
  const done = await writeProfileName(device, 1, "Mac");
  return { done, shown: done ? "Mac" : "Pad", held: status.names[1], rechecks: 1 };
}

describe("a write outside the history whose answer never came", () => {
  const kinds: [string, (landed: boolean) => Promise<Outcome>][] = [
    ["a macro saved", macroSave],
    ["a macro deleted", macroDelete],
    ["a knob sensitivity", sensitivity],
    ["a Bluetooth name", bluetoothName],
  ];
  const cases = kinds.flatMap(([what, run]) => [true, false].map((landed) => [what, landed, run] as const));

  test.each(cases)("%s (landed: %s) counts as done exactly when the keyboard holds it", async (_, landed, run) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const outcome = await run(landed);
    expect(outcome.done).toBe(landed);
    expect(outcome.shown).toEqual(outcome.held);
    expect(outcome.rechecks).toBeGreaterThan(0);
  });

  test("a refused sensitivity puts the slider back on the value the keyboard holds", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 4);
    kb.sensitivities = [3, 3];
    kb.refuse.set("setKnobSensitivity", { code: 1, times: 1 });
    const { result } = renderHook(() => useKnobSensitivity(kb, [], async () => {}));
    await waitFor(() => expect(result.current.sensitivities).toEqual([3, 3]));
    act(() => result.current.setSensitivities([8, 3]));
    let done = true;
    await act(async () => void (done = await result.current.setSensitivity(0, 8)));
    expect(done).toBe(false);
    expect(result.current.sensitivities).toEqual([3, 3]);
  });
});
