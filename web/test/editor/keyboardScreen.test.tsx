import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { Keyboard } from "../../src/editor/keyboard/Keyboard";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";
import { UndoRedoContext, useUndoRedo } from "../../src/editor/undo/useUndoRedo";
import { saveKeymap } from "../../src/editor/undo/appHandlers";
import type { BehaviorDetails } from "../../src/editor/types";
import { FakeKeyboard } from "./support/fakeKeyboard";

const hid = { name: "Key", hidUsage: { keyboardMax: 0xff, consumerMax: 0xfff } };
export const BEHAVIORS: BehaviorDetails[] = [
  { id: 1, displayName: "Key Press", identifier: "kp", metadata: [{ param1: [hid], param2: [] }] },
  { id: 2, displayName: "Key Chord", identifier: "key_chord", metadata: [] },
  { id: 3, displayName: "To Layer", identifier: "to", metadata: [{ param1: [{ name: "Layer", layerId: true }], param2: [] }] },
  { id: 4, displayName: "Transparent", identifier: "trans", metadata: [] },
];

function Host({ kb, unlocked = true }: { kb: FakeKeyboard; unlocked?: boolean }) {
  const history = useUndoRedo(() => {});
  const [value] = useState({});
  return (
    <LanguageProvider>
      <UndoRedoContext.Provider value={history}>
        <Keyboard
          device={kb}
          connectionValue={value}
          unlocked={unlocked}
          canUndo={history.canUndo}
          canRedo={history.canRedo}
          onUndo={() => void history.undo()}
          onRedo={() => void history.redo()}
          onSave={() => saveKeymap({ device: () => kb, toast: () => {}, confirm: () => true, resetHistory: history.reset, drainEdits: history.drain, refreshConnection: () => {} })}
          onDiscard={() => {}}
        />
      </UndoRedoContext.Provider>
    </LanguageProvider>
  );
}

beforeEach(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, "en"));
afterEach(cleanup);

describe("keyboard screen", { timeout: 20_000 }, () => {
  test("reads nothing while the lock state is not known to be unlocked", async () => {
    const kb = new FakeKeyboard(2, 7);
    const { rerender } = render(<Host kb={kb} unlocked={false} />);
    expect(screen.getByText("Reading keyboard data…")).toBeTruthy();
    await act(async () => {});
    expect(kb.calls).toEqual([]);
    rerender(<Host kb={kb} unlocked />);
    await screen.findByRole("listbox", { name: "Keymap Layer" });
    expect(kb.calls.slice(0, 2).sort()).toEqual(["getKeymap", "getPhysicalLayouts"].sort());
    await waitFor(() => expect(kb.calls).toContain("checkUnsavedChanges"));
    expect(kb.calls.indexOf("checkUnsavedChanges")).toBeGreaterThan(kb.calls.indexOf("getKeymap"));
  });

  test("draws the fallback layout, edits a key through the key table, undoes and saves", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = BEHAVIORS;
    render(<Host kb={kb} />);
    await screen.findByRole("listbox", { name: "Keymap Layer" });
    const caps = screen.getAllByRole("button", { name: /^Key position/ });
    expect(caps.map((c) => c.getAttribute("aria-label"))).toEqual(["Key position 1", "Key position 2", "Key position 4", "Key position 6", "Key position 7"]);
    fireEvent.click(screen.getByRole("button", { name: "Key position 2" }));
    await screen.findByText("Key Press");
    fireEvent.click(await screen.findByRole("button", { name: /^Key value 1:/ }));
    fireEvent.change(screen.getByPlaceholderText(/Search Chinese\/English/), { target: { value: "c_volume_up" } });
    const tile = screen.getAllByRole("button", { pressed: false }).find((b) => b.title.includes("C_VOLUME_UP"))!;
    fireEvent.click(tile);
    await waitFor(() => expect(kb.working.layers[0].bindings[1]).toEqual({ behaviorId: 1, param1: 0x000c00e9, param2: 0 }));
    const undo = screen.getByRole("button", { name: "Undo" });
    await waitFor(() => expect((undo as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(undo);
    await waitFor(() => expect(kb.working.layers[0].bindings[1]).toEqual({ behaviorId: 1, param1: 0x070005, param2: 0 }));
    const redo = screen.getByRole("button", { name: "Redo" }) as HTMLButtonElement;
    await waitFor(() => expect(redo.disabled).toBe(false));
    fireEvent.click(redo);
    await waitFor(() => expect(kb.working.layers[0].bindings[1].param1).toBe(0x000c00e9));
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(kb.unsaved()).toBe(false));
    await waitFor(() => expect(save.disabled).toBe(true));
  });

  test("a key name over 15 bytes stays red and is not sent; five CJK characters are", async () => {
    const kb = new FakeKeyboard(2, 7);
    render(<Host kb={kb} />);
    fireEvent.click(await screen.findByRole("button", { name: "Key position 1" }));
    const field = screen.getByPlaceholderText("e.g. Up") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "六个汉字太长" } });
    fireEvent.blur(field);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(kb.calls).not.toContain("setLayerKeyName");
    fireEvent.change(field, { target: { value: "五个汉字呀" } });
    fireEvent.blur(field);
    await waitFor(() => expect(kb.working.layers[0].keyNames).toEqual([{ keyPosition: 0, name: "五个汉字呀" }]));
  });

  test("the remove button follows the selected layer", async () => {
    const kb = new FakeKeyboard(2, 7);
    render(<Host kb={kb} />);
    const remove = (await screen.findByRole("button", { name: "Remove layer" })) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    fireEvent.click(screen.getByText("L1"));
    expect(remove.disabled).toBe(false);
  });
});
