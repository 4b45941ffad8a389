import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { Keyboard } from "../../src/editor/keyboard/Keyboard";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";
import { UndoRedoContext, useUndoRedo } from "../../src/editor/undo/useUndoRedo";
import { saveKeymap } from "../../src/editor/undo/appHandlers";
import type { BehaviorDetails } from "../../src/editor/types";
import { FakeKeyboard } from "./support/fakeKeyboard";
import { editErrorText } from "../../src/editor/undo/editErrors";

const hid = { name: "Key", hidUsage: { keyboardMax: 0xff, consumerMax: 0xfff } };
export const BEHAVIORS: BehaviorDetails[] = [
  { id: 1, displayName: "Key Press", identifier: "kp", metadata: [{ param1: [hid], param2: [] }] },
  { id: 2, displayName: "Key Chord", identifier: "key_chord", metadata: [] },
  {
    id: 3,
    displayName: "To Layer",
    identifier: "to",
    metadata: [{ param1: [{ name: "Layer", layerId: true }], param2: [] }],
  },
  { id: 4, displayName: "Transparent", identifier: "trans", metadata: [] },
];

const KNOB_BEHAVIORS: BehaviorDetails[] = [
  { id: 9, displayName: "按键对", identifier: "enc_key_pair", metadata: [{ param1: [hid], param2: [hid] }] },
  { id: 10, displayName: "鼠标滚动", identifier: "enc_scroll_pair", metadata: [] },
];
const MACRO_BEHAVIOR: BehaviorDetails = {
  id: 11,
  displayName: "User Macro",
  identifier: "user_macro",
  metadata: [{ param1: [{ name: "Macro", range: { min: 0, max: 15 } }], param2: [] }],
};

function Host({
  kb,
  unlocked = true,
  onEditError = () => {},
}: {
  kb: FakeKeyboard;
  unlocked?: boolean;
  onEditError?: (error: unknown) => void;
}) {
  const history = useUndoRedo(onEditError);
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
          onSave={() =>
            saveKeymap({
              device: () => kb,
              toast: () => {},
              confirm: () => true,
              resetHistory: history.reset,
              drainEdits: history.drain,
              refreshConnection: () => {},
            })
          }
          onDiscard={() => {}}
        />
      </UndoRedoContext.Provider>
    </LanguageProvider>
  );
}

const MOD_TAP: BehaviorDetails = {
  id: 12,
  displayName: "Mod-Tap",
  identifier: "mt",
  metadata: [
    {
      param1: [{ name: "Hold modifier", hidUsage: { keyboardMax: 0xff, consumerMax: 0 } }],
      param2: [{ name: "Tap key", hidUsage: { keyboardMax: 0xff, consumerMax: 0 } }],
    },
  ],
};

/** Opens the key table of the first value slot (when closed) and picks the tile whose code is `code`. */
function pickKey(code: string) {
  if (!screen.queryByRole("region", { name: "Key table" }))
    fireEvent.click(screen.getByRole("button", { name: /^Key value 1:/ }));
  const table = screen.getByRole("region", { name: "Key table" });
  fireEvent.change(within(table).getByRole("searchbox"), { target: { value: code } });
  fireEvent.click(table.querySelector(".dv-table__grid--keys .dv-tile")!);
}
const slot = () => screen.getByRole("button", { name: /^Key value 1:/ }).getAttribute("aria-label");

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
    await screen.findByRole("grid", { name: "Keymap Layer" });
    expect(kb.calls.slice(0, 2).sort()).toEqual(["getKeymap", "getPhysicalLayouts"].sort());
    await waitFor(() => expect(kb.calls).toContain("checkUnsavedChanges"));
    expect(kb.calls.indexOf("checkUnsavedChanges")).toBeGreaterThan(kb.calls.indexOf("getKeymap"));
  });

  test("draws the fallback layout, edits a key through the key table, undoes and saves", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = BEHAVIORS;
    render(<Host kb={kb} />);
    await screen.findByRole("grid", { name: "Keymap Layer" });
    const caps = screen.getAllByRole("button", { name: /^Key position/ });
    // Numbered as the key panel numbers them (reading order), with what each does.
    expect(caps.map((c) => c.getAttribute("aria-label"))).toEqual([
      "Key position 5: Keyboard A",
      "Key position 1: Keyboard B",
      "Key position 2: Keyboard D",
      "Key position 3: Keyboard F",
      "Key position 4: Keyboard G",
    ]);
    fireEvent.click(screen.getByRole("button", { name: /^Key position 1\b/ }));
    await screen.findByText("Key Press");
    fireEvent.click(await screen.findByRole("button", { name: /^Key value 1:/ }));
    fireEvent.change(screen.getByPlaceholderText(/Search Chinese\/English/), { target: { value: "c_volume_up" } });
    const tile = screen.getAllByRole("button", { pressed: false }).find((b) => b.textContent?.includes("C_VOLUME_UP"))!;
    fireEvent.click(tile);
    await waitFor(() =>
      expect(kb.working.layers[0].bindings[1]).toEqual({ behaviorId: 1, param1: 0x000c00e9, param2: 0 }),
    );
    const undo = screen.getByRole("button", { name: "Undo" });
    await waitFor(() => expect((undo as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(undo);
    await waitFor(() =>
      expect(kb.working.layers[0].bindings[1]).toEqual({ behaviorId: 1, param1: 0x070005, param2: 0 }),
    );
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
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 5\b/ }));
    const field = screen.getByPlaceholderText("e.g. Up") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "六个汉字太长" } });
    fireEvent.blur(field);
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(kb.calls).not.toContain("setLayerKeyName");
    fireEvent.change(field, { target: { value: "五个汉字呀" } });
    fireEvent.blur(field);
    await waitFor(() => expect(kb.working.layers[0].keyNames).toEqual([{ keyPosition: 0, name: "五个汉字呀" }]));
  });

  test("a key name the keyboard refuses is reported as refused, and the field shows what the key holds", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 7);
    kb.working.layers[0].keyNames = [{ keyPosition: 0, name: "Esc" }];
    kb.refuse.set("setLayerKeyName", { code: 1, times: 1 });
    const errors: string[] = [];
    render(<Host kb={kb} onEditError={(e) => errors.push(editErrorText(e))} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 5\b/ }));
    const field = screen.getByPlaceholderText("e.g. Up") as HTMLInputElement;
    expect(field.value).toBe("Esc");
    const readsBefore = kb.calls.filter((c) => c === "getKeymap").length;
    fireEvent.change(field, { target: { value: "TestName" } });
    fireEvent.blur(field);
    await waitFor(() => expect(errors).toEqual(["editRefused"]));
    expect(kb.calls.filter((c) => c === "getKeymap").length).toBe(readsBefore + 1);
    await waitFor(() => expect(field.value).toBe("Esc"));
  });

  test("the name field shows the chosen key's own name: a name typed for one key stays with it", async () => {
    const kb = new FakeKeyboard(2, 7);
    render(<Host kb={kb} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 5\b/ }));
    const field = () => screen.getByPlaceholderText("e.g. Up") as HTMLInputElement;
    fireEvent.change(field(), { target: { value: "Up" } });
    fireEvent.blur(field());
    // The next key is chosen while the name's write is still on its way; that key has no name.
    fireEvent.click(screen.getByRole("button", { name: /^Key position 1\b/ }));
    await waitFor(() => expect(kb.working.layers[0].keyNames).toEqual([{ keyPosition: 0, name: "Up" }]));
    expect(field().value).toBe("");
    fireEvent.change(field(), { target: { value: "Dn" } });
    fireEvent.blur(field());
    await waitFor(() =>
      expect(kb.working.layers[0].keyNames).toEqual([
        { keyPosition: 0, name: "Up" },
        { keyPosition: 1, name: "Dn" },
      ]),
    );
    fireEvent.click(screen.getByRole("button", { name: /^Key position 5\b/ }));
    expect(field().value).toBe("Up");
  });

  test("the preset rail's room is kept while the behaviours load", async () => {
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = BEHAVIORS;
    let answer!: () => void;
    kb.behaviorsHeld = new Promise<void>((resolve) => (answer = resolve));
    const { container } = render(<Host kb={kb} />);
    await screen.findByRole("grid", { name: "Keymap Layer" });
    expect(container.querySelectorAll(".dv-editor__rail")).toHaveLength(1);
    await act(async () => answer());
    await screen.findByRole("button", { name: "Expand presets" });
    expect(container.querySelectorAll(".dv-editor__rail")).toHaveLength(1);
  });

  test("the remove button follows the selected layer", async () => {
    const kb = new FakeKeyboard(2, 7);
    render(<Host kb={kb} />);
    const remove = (await screen.findByRole("button", { name: "Remove layer" })) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    fireEvent.click(screen.getByText("L1"));
    expect(remove.disabled).toBe(false);
  });

  test("adding a layer selects the new layer, and so does its redo; the next edit lands there", async () => {
    const kb = new FakeKeyboard(2, 7);
    kb.readDelayMs = 40;
    render(<Host kb={kb} />);
    const list = await screen.findByRole("grid", { name: "Keymap Layer" });
    const selected = () =>
      within(list)
        .getAllByRole("row")
        .findIndex((o) => o.getAttribute("aria-selected") === "true");
    fireEvent.click(screen.getByRole("button", { name: "Add layer" }));
    await waitFor(() => expect(within(list).getAllByRole("row")).toHaveLength(3));
    await waitFor(() => expect(selected()).toBe(2));
    fireEvent.click(screen.getByRole("button", { name: /^Key position 5\b/ }));
    const field = screen.getByPlaceholderText("e.g. Up") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "new" } });
    fireEvent.blur(field);
    await waitFor(() => expect(kb.working.layers[2].keyNames).toEqual([{ keyPosition: 0, name: "new" }]));
    expect(kb.working.layers[1].keyNames).toEqual([]);

    const undo = screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement;
    for (let i = 0; i < 2; i++) {
      await waitFor(() => expect(undo.disabled).toBe(false));
      fireEvent.click(undo);
    }
    await waitFor(() => expect(within(list).getAllByRole("row")).toHaveLength(2));
    fireEvent.click(within(list).getAllByRole("row")[0]);
    const redo = screen.getByRole("button", { name: "Redo" }) as HTMLButtonElement;
    await waitFor(() => expect(redo.disabled).toBe(false));
    fireEvent.click(redo);
    await waitFor(() => expect(within(list).getAllByRole("row")).toHaveLength(3));
    await waitFor(() => expect(selected()).toBe(2));
  });

  test("the knob key shows the knob panel: a preset writes the pair, restore brings the first binding back, the slider writes later", async () => {
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = [...BEHAVIORS, ...KNOB_BEHAVIORS, MACRO_BEHAVIOR];
    kb.working.layers[0].sensorBindings = [{ behaviorId: 10, param1: 300, param2: 4294966996 }];
    kb.sensitivities = [3, 3];
    render(<Host kb={kb} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 5\b/ }));
    const rotate = (await screen.findByRole("combobox", { name: "Rotate" })) as HTMLSelectElement;
    await waitFor(() => expect(rotate.value).toBe("scroll"));
    expect(screen.getByText("Left: scroll down · Right: scroll up")).toBeTruthy();
    fireEvent.change(rotate, { target: { value: "volume" } });
    await waitFor(() =>
      expect(kb.working.layers[0].sensorBindings?.[0]).toEqual({ behaviorId: 9, param1: 0x0c00e9, param2: 0x0c00ea }),
    );
    await waitFor(() => expect(rotate.value).toBe("key-custom"));
    fireEvent.click(screen.getByRole("button", { name: "Restore default" }));
    await waitFor(() =>
      expect(kb.working.layers[0].sensorBindings?.[0]).toEqual({ behaviorId: 10, param1: 300, param2: 4294966996 }),
    );
    await waitFor(() => expect(screen.queryByRole("button", { name: "Restore default" })).toBeNull());

    const slider = screen.getByRole("slider", { name: "Knob sensitivity" }) as HTMLInputElement;
    await waitFor(() => expect(slider.value).toBe("3"));
    fireEvent.change(slider, { target: { value: "8" } });
    expect(kb.calls).not.toContain("setKnobSensitivity");
    await waitFor(() => expect(kb.sensitivities[0]).toBe(8));
  });

  test("a knob choice the keyboard refuses gives way to what the knob holds", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = [...BEHAVIORS, ...KNOB_BEHAVIORS];
    kb.working.layers[0].sensorBindings = [{ behaviorId: 10, param1: 300, param2: 4294966996 }];
    kb.refuse.set("setLayerSensorBinding", { code: 1, times: 1 });
    const errors: string[] = [];
    render(<Host kb={kb} onEditError={(e) => errors.push(editErrorText(e))} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 5\b/ }));
    const rotate = (await screen.findByRole("combobox", { name: "Rotate" })) as HTMLSelectElement;
    await waitFor(() => expect(rotate.value).toBe("scroll"));
    fireEvent.change(rotate, { target: { value: "volume" } });
    await waitFor(() => expect(errors).toEqual(["editRefused"]));
    await waitFor(() => expect(rotate.value).toBe("scroll"));
    fireEvent.change(rotate, { target: { value: "volume" } });
    await waitFor(() =>
      expect(kb.working.layers[0].sensorBindings?.[0]).toEqual({ behaviorId: 9, param1: 0x0c00e9, param2: 0x0c00ea }),
    );
  });

  test("a keyboard without the key pair shows the firmware hint and still the slider", async () => {
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = BEHAVIORS;
    render(<Host kb={kb} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 5\b/ }));
    await screen.findByText("Update firmware to customize knob events");
    expect(screen.getByRole("slider", { name: "Knob sensitivity" })).toBeTruthy();
  });

  test("the macro manager lists every slot, creates a macro in the editor and Escape there only leaves the editor", async () => {
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = [...BEHAVIORS, MACRO_BEHAVIOR];
    kb.working.layers[1].bindings[1] = { behaviorId: 11, param1: 0, param2: 0 };
    kb.macros.macros = [
      { id: 0, name: "Copy", steps: [{ key: { usage: 0x070006, modifiers: 1, repeat: 1, holdMs: 20, gapMs: 0 } }] },
    ];
    render(<Host kb={kb} />);
    fireEvent.click(await screen.findByText("L1"));
    fireEvent.click(screen.getByRole("button", { name: /^Key position 1\b/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Manage macros…" }));
    const dialog = await screen.findByRole("dialog", { name: "Macro Manager" });
    const rows = within(dialog).getAllByRole("listitem");
    expect(rows).toHaveLength(8);
    expect(rows[0].textContent).toContain("Copy");
    expect(rows[0].textContent).toContain("1 steps");
    fireEvent.click(within(rows[1]).getByRole("button", { name: "Create" }));
    expect((within(dialog).getByRole("textbox") as HTMLInputElement).value).toBe("Macro 2");
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(within(dialog).getAllByRole("listitem")).toHaveLength(8));
    expect(screen.getByRole("dialog", { name: "Macro Manager" })).toBeTruthy();

    fireEvent.click(within(within(dialog).getAllByRole("listitem")[1]).getByRole("button", { name: "Create" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await within(dialog).findByText("A macro needs at least one step.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delay" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Text" }));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Text" }), { target: { value: "你好" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(kb.macros.macros.find((m) => m.id === 1)).toEqual({
        id: 1,
        name: "Macro 2",
        steps: [{ delay: { ms: 200 } }, { text: { text: "你好" } }],
      }),
    );
    await waitFor(() => expect(within(dialog).getAllByRole("listitem")[1].textContent).toContain("2 steps"));
  });

  test("after a refused pick the picker shows what the key holds, and the next pick is sent", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = BEHAVIORS;
    kb.refuse.set("setLayerBinding", { code: 1, times: 1 });
    const errors: string[] = [];
    render(<Host kb={kb} onEditError={(e) => errors.push(editErrorText(e))} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 1\b/ }));
    await screen.findByText("Key Press");
    const held = slot();
    pickKey("RET");
    await waitFor(() => expect(errors).toEqual(["editRefused"]));
    await waitFor(() => expect(slot()).toBe(held));
    expect(kb.working.layers[0].bindings[1]).toEqual({ behaviorId: 1, param1: 0x070005, param2: 0 });
    pickKey("SPACE");
    await waitFor(() =>
      expect(kb.working.layers[0].bindings[1]).toEqual({ behaviorId: 1, param1: 0x07002c, param2: 0 }),
    );
    expect(kb.calls.filter((c) => c === "setLayerBinding")).toHaveLength(2);
    await waitFor(() => expect(slot()).toBe("Key value 1: ␣"));
    expect(errors).toEqual(["editRefused"]);
  });

  test.each([true, false])(
    "a pick whose answer never came (landed: %s) shows what the keyboard holds, with the unsaved flag read again",
    async (landed) => {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const kb = new FakeKeyboard(2, 7);
      kb.behaviors = BEHAVIORS;
      const errors: string[] = [];
      render(<Host kb={kb} onEditError={(e) => errors.push(editErrorText(e))} />);
      fireEvent.click(await screen.findByRole("button", { name: /^Key position 1\b/ }));
      await screen.findByText("Key Press");
      const held = slot();
      await waitFor(() => expect(kb.calls).toContain("checkUnsavedChanges"));
      kb.loseAnswer("setLayerBinding", landed);
      kb.calls = [];
      pickKey("RET");
      await waitFor(() => expect(kb.calls).toContain("checkUnsavedChanges"));
      expect(kb.calls.slice(0, 2)).toEqual(["setLayerBinding", "getKeymap"]);
      const undo = screen.getByRole("button", { name: "Undo" }) as HTMLButtonElement;
      const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
      if (landed) {
        await waitFor(() => expect(undo.disabled).toBe(false));
        expect(slot()).toBe("Key value 1: Ret");
        expect(save.disabled).toBe(false);
        expect(errors).toEqual([]);
        fireEvent.click(undo);
        await waitFor(() => expect(slot()).toBe(held));
        expect(kb.unsaved()).toBe(false);
      } else {
        await waitFor(() => expect(errors).toEqual(["editTimedOut"]));
        await waitFor(() => expect(slot()).toBe(held));
        expect(undo.disabled).toBe(true);
        expect(save.disabled).toBe(true);
      }
    },
  );

  test("Mod-Tap: Hold's table stays reported open while the Tap picker appears beside it", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const kb = new FakeKeyboard(2, 7);
    kb.behaviors = [...BEHAVIORS, MOD_TAP];
    kb.working.layers[0].bindings[1] = { behaviorId: 12, param1: 0, param2: 0 };
    const { container } = render(<Host kb={kb} />);
    fireEvent.click(await screen.findByRole("button", { name: /^Key position 1\b/ }));
    await screen.findByText("Mod-Tap");
    const editor = container.querySelector("main")!;
    pickKey("LEFT_SHIFT");
    await screen.findByText(/^Tap key/);
    expect(screen.getByRole("region", { name: "Key table" })).toBeTruthy();
    expect(editor.className).toContain("dv-editor--tables");
    fireEvent.keyDown(screen.getByRole("searchbox"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("region", { name: "Key table" })).toBeNull());
    await waitFor(() => expect(editor.className).not.toContain("dv-editor--tables"));
  });
});
