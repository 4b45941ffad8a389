import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";
import { StepRow } from "../../src/editor/macros/StepRow";
import { emptyStep, type MacroUiStep, type StepKind } from "../../src/editor/macros/model";

beforeEach(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, "en"));
afterEach(cleanup);

function draw(step: MacroUiStep) {
  const onChange = vi.fn();
  render(
    <LanguageProvider>
      <ul>
        <StepRow
          step={step}
          index={0}
          total={1}
          maxTextLength={32}
          onChange={onChange}
          onRemove={() => {}}
          onMove={() => {}}
        />
      </ul>
    </LanguageProvider>,
  );
  return onChange;
}

describe("macro step row", () => {
  test.each<[StepKind, string[]]>([
    ["key", ["Key", "Repeat", "Hold (ms)", "Gap (ms)"]],
    ["delay", ["Delay (ms)"]],
    ["drag", ["Direction", "Button", "Duration (ms)"]],
    ["text", ["Text"]],
    ["click", ["Button", "Clicks", "Hold (ms)", "Gap (ms)"]],
    ["scroll", ["X", "Y"]],
    ["move", ["Direction", "Duration (ms)"]],
  ])("a %s step shows its fields in order", (kind, labels) => {
    draw(emptyStep(kind));
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(labels);
  });

  test.each<[StepKind, string, string, Partial<MacroUiStep>]>([
    ["key", "Repeat", "12", { repeat: 9 }],
    ["key", "Hold (ms)", "5000", { holdMs: 2000 }],
    ["delay", "Delay (ms)", "1", { ms: 10 }],
    ["click", "Clicks", "3", { clicks: 3 }],
    ["click", "Gap (ms)", "-4", { gapMs: 0 }],
    ["scroll", "Y", "-50", { y: -20 }],
    ["move", "Duration (ms)", "abc", { durationMs: 50 }],
  ])("a %s step's %s field takes %s as %o, held within its range", (kind, label, typed, patch) => {
    const step = emptyStep(kind);
    const onChange = draw(step);
    const field = screen.getByRole("spinbutton", { name: label });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(onChange).toHaveBeenCalledWith({ ...step, ...patch });
  });

  test.each<[StepKind, string, string, Partial<MacroUiStep>]>([
    ["drag", "Direction", "2", { direction: 2 }],
    ["drag", "Button", "1", { button: 1 }],
    ["click", "Button", "3", { button: 3 }],
  ])("a %s step's %s choice sets %o", (kind, label, value, patch) => {
    const step = emptyStep(kind);
    const onChange = draw(step);
    fireEvent.change(screen.getByRole("combobox", { name: label }), { target: { value } });
    expect(onChange).toHaveBeenCalledWith({ ...step, ...patch });
  });

  test("a drag step's auto return is a check box; a scroll step explains the signs", () => {
    const step = emptyStep("drag");
    const onChange = draw(step);
    fireEvent.click(screen.getByRole("checkbox", { name: "Auto return" }));
    expect(onChange).toHaveBeenCalledWith({ ...step, autoReturn: false });
    cleanup();
    draw(emptyStep("scroll"));
    expect(screen.getByText("Positive = up/right; negative = down/left")).toBeTruthy();
  });
});
