import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Tooltip, TOOLTIP_OPEN_MS } from "../../src/app/ui/Tooltip";
import { showModalDialog } from "../../src/app/ui/dialogOpened";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function hover(trigger: Element) {
  fireEvent.pointerEnter(trigger);
  act(() => vi.advanceTimersByTime(TOOLTIP_OPEN_MS));
}

describe("hover label", () => {
  const setup = () => {
    render(
      <Tooltip label="Skip">
        <button type="button">x</button>
      </Tooltip>,
    );
    const trigger = screen.getByRole("button");
    hover(trigger);
    expect(screen.getByRole("tooltip").textContent).toBe("Skip");
    return trigger;
  };

  test.each<[string, (trigger: Element) => void]>([
    ["its trigger is pressed", (trigger) => fireEvent.pointerDown(trigger)],
    ["Enter is pressed on it", (trigger) => fireEvent.keyDown(trigger, { key: "Enter" })],
    ["a dialog opens", () => act(() => showModalDialog(document.body.appendChild(document.createElement("dialog"))))],
  ])("closes when %s", (_, action) => {
    action(setup());
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  test("stays closed after a press while the pointer moves on, and opens again once it came back", () => {
    const trigger = setup();
    fireEvent.pointerDown(trigger);
    fireEvent.pointerMove(trigger);
    act(() => vi.advanceTimersByTime(TOOLTIP_OPEN_MS * 2));
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.pointerLeave(trigger);
    hover(trigger);
    expect(screen.getByRole("tooltip")).toBeTruthy();
  });
});
