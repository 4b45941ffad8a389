import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { LanguageProvider } from "../../src/i18n";
import { KeymapToolbar } from "../../src/editor/keyboard/KeymapToolbar";
import { UndoRedoContext, useUndoRedo } from "../../src/editor/undo/useUndoRedo";

afterEach(cleanup);

describe("keymap toolbar's save", () => {
  test("a save in flight disables Save and Discard and shows it; more clicks send nothing more", async () => {
    let finish!: (ok: boolean) => void;
    const onSave = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
    const onDiscard = vi.fn();
    const setUnsaved = vi.fn();
    render(
      <LanguageProvider defaultLang="en">
        <KeymapToolbar canUndo canRedo={false} onSave={onSave} onDiscard={onDiscard} unsaved setUnsaved={setUnsaved} />
      </LanguageProvider>,
    );
    const save = screen.getByRole("button", { name: "Save" });
    fireEvent.click(save);
    const busy = screen.getByRole("button", { name: "Saving…" });
    expect(busy).toBe(save);
    expect(busy).toHaveProperty("disabled", true);
    expect(busy.getAttribute("aria-busy")).toBe("true");
    expect(screen.getByRole("button", { name: "Discard" })).toHaveProperty("disabled", true);
    fireEvent.click(busy);
    fireEvent.click(busy);
    expect(onSave).toHaveBeenCalledTimes(1);

    await act(async () => finish(true));
    expect(setUnsaved).toHaveBeenCalledWith(false);
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false);
  });

  test("a failed save gives the buttons back and keeps the changes", async () => {
    const setUnsaved = vi.fn();
    render(
      <LanguageProvider defaultLang="en">
        <KeymapToolbar
          canUndo={false}
          canRedo={false}
          onSave={async () => false}
          onDiscard={() => {}}
          unsaved
          setUnsaved={setUnsaved}
        />
      </LanguageProvider>,
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false);
    expect(setUnsaved).not.toHaveBeenCalled();
  });
});

describe("keymap toolbar's edit sign", () => {
  function Host({ op }: { op: () => Promise<void> }) {
    const history = useUndoRedo(() => {});
    return (
      <LanguageProvider defaultLang="en">
        <UndoRedoContext.Provider value={history}>
          <button type="button" onClick={() => void history.submit(async () => (await op(), async () => {}))}>
            edit
          </button>
          <KeymapToolbar
            canUndo={history.canUndo}
            canRedo={false}
            onSave={async () => true}
            onDiscard={() => {}}
            unsaved={false}
            setUnsaved={() => {}}
          />
        </UndoRedoContext.Provider>
      </LanguageProvider>
    );
  }

  test("an edit waiting for the keyboard shows it until the answer comes", async () => {
    let answer!: () => void;
    render(<Host op={() => new Promise<void>((resolve) => (answer = resolve))} />);
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "edit" }));
    await waitFor(() => expect(status.textContent).toBe("Writing to the keyboard…"));
    expect(screen.getByRole("status")).toBe(status);
    await act(async () => answer());
    await waitFor(() => expect(status.textContent).toBe(""));
  });
});
