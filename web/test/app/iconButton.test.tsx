import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { IconButton } from "../../src/app/ui/IconButton";
import { TOOLTIP_OPEN_MS } from "../../src/app/ui/Tooltip";
import { showModalDialog } from "../../src/app/ui/dialogOpened";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rest = () => act(() => vi.advanceTimersByTime(TOOLTIP_OPEN_MS));

describe("icon button", () => {
  test("names itself by its label and carries no title attribute, whose label the browser draws itself", () => {
    render(<IconButton label="Undo">u</IconButton>);
    const button = screen.getByRole("button", { name: "Undo" });
    expect(button.hasAttribute("title")).toBe(false);
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  test.each<[string, string | undefined, string]>([
    ["its label", undefined, "Refresh"],
    ["its own hover text", "Read today's figures again", "Read today's figures again"],
  ])("shows %s in the house hover label once the pointer rests on it", (_, title, shown) => {
    render(
      <IconButton label="Refresh" title={title}>
        r
      </IconButton>,
    );
    fireEvent.pointerEnter(screen.getByRole("button"));
    rest();
    expect(screen.getByRole("tooltip").textContent).toBe(shown);
  });

  test("shows the label on keyboard focus", () => {
    render(<IconButton label="Save">s</IconButton>);
    const button = screen.getByRole("button");
    const matches = vi.spyOn(button, "matches").mockImplementation((s) => s === ":focus-visible");
    act(() => button.focus());
    rest();
    expect(screen.getByRole("tooltip").textContent).toBe("Save");
    matches.mockRestore();
  });

  test.each<[string, (button: HTMLElement) => void]>([
    ["it is pressed", (button) => fireEvent.pointerDown(button)],
    ["a dialog opens", () => act(() => showModalDialog(document.body.appendChild(document.createElement("dialog"))))],
  ])("closes its label when %s", (_, action) => {
    render(<IconButton label="Discard">d</IconButton>);
    const button = screen.getByRole("button");
    fireEvent.pointerEnter(button);
    rest();
    expect(screen.getByRole("tooltip")).toBeTruthy();
    action(button);
    expect(screen.queryByRole("tooltip")).toBeNull();
    rest();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  test("keeps the caller's own handlers", () => {
    const onPointerDown = vi.fn();
    render(
      <IconButton label="Discard" onPointerDown={onPointerDown}>
        d
      </IconButton>,
    );
    fireEvent.pointerDown(screen.getByRole("button"));
    expect(onPointerDown).toHaveBeenCalledTimes(1);
  });

  test("shows no label of its own where a tooltip around it shows one", () => {
    render(
      <IconButton label="Floating window" title={null}>
        f
      </IconButton>,
    );
    fireEvent.pointerEnter(screen.getByRole("button"));
    rest();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
