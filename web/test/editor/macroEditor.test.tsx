import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";
import { MacroEditor } from "../../src/editor/macros/MacroEditor";
import type { UserMacro } from "../../src/editor/macros/model";

// What the keyboard sent back must save again unchanged: the editor refuses only what the keyboard would.
describe("macro editor on a macro read from the keyboard", () => {
  beforeEach(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, "en"));
  afterEach(cleanup);

  test.each([
    ["Chinese text", "你好，世界"],
    ["a tab", "tab\there"],
    ["accented letters", "café déjà"],
  ])("a text step holding %s shows no error and saves as read", async (_, text) => {
    const stored: UserMacro = { id: 2, name: "Macro 3", steps: [{ type: "text", text }] };
    const saved: UserMacro[] = [];
    render(
      <LanguageProvider>
        <MacroEditor
          macro={stored}
          maxSteps={16}
          maxNameLength={15}
          maxTextLength={64}
          onSave={async (m) => (saved.push(m), true)}
          onCancel={() => {}}
        />
      </LanguageProvider>,
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("textbox", { name: "Text" }).getAttribute("aria-invalid")).not.toBe("true");
    fireEvent.change(screen.getByDisplayValue("Macro 3"), { target: { value: "Greeting" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(saved).toEqual([{ id: 2, name: "Greeting", steps: [{ type: "text", text }] }]));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
