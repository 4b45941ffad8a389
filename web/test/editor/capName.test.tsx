import { afterEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { CapName, SMALLEST_CAP_NAME_PX, capNameFit, capNameSegments } from "../../src/editor/keyboard/CapName";

/** jsdom lays nothing out: each word of a name reads as drawn over the lines `tops` gives. */
function drawWordsOn(tops: number[]) {
  const rects = tops.map((top) => ({ top }));
  Object.defineProperty(Range.prototype, "getClientRects", { configurable: true, value: () => rects });
  // The cap's type size, as the stylesheet gives it.
  const style = document.createElement("style");
  style.textContent = "strong { font-size: 12px; }";
  document.head.append(style);
}

afterEach(() => {
  cleanup();
  delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
  document.head.replaceChildren();
});

describe("key cap names", () => {
  test.each([
    // start size, the largest size at which no word is split, expected
    [12, 12, { px: 12, cut: false }],
    [12, 10, { px: 10, cut: false }],
    [10, SMALLEST_CAP_NAME_PX, { px: SMALLEST_CAP_NAME_PX, cut: false }],
    [12, 0, { px: SMALLEST_CAP_NAME_PX, cut: true }],
  ])("from %s px with words whole up to %s px: %o", (start, fits, expected) => {
    expect(capNameFit(start, (px) => px > fits)).toEqual(expected);
  });

  test.each([
    ["Screenshot", ["Screenshot"]],
    ["TestName", ["Test", "Name"]],
    ["Ctrl+Alt", ["Ctrl+", "Alt"]],
    ["上移 Up", ["上移 Up"]],
  ])("%s breaks only between words: %o", (name, segments) => {
    expect(capNameSegments(name)).toEqual(segments);
  });

  test("a word that splits even in the smallest type is cut on one line and named whole in its hover label", async () => {
    drawWordsOn([0, 12]);
    render(<CapName name="Screenshot" />);
    const name = screen.getByText("Screenshot");
    expect(name.classList.contains("dv-cap__name--cut")).toBe(true);
    expect(name.style.fontSize).toBe(`${SMALLEST_CAP_NAME_PX}px`);
    fireEvent.pointerEnter(name);
    expect((await screen.findByRole("tooltip")).textContent).toBe("Screenshot");
  });

  test("a name whose words fit keeps its size, is not cut and has no hover label", () => {
    drawWordsOn([0]);
    render(<CapName name="Screenshot" />);
    const name = screen.getByText("Screenshot");
    expect(name.classList.contains("dv-cap__name--cut")).toBe(false);
    expect(name.style.fontSize).toBe("12px");
    expect(name.getAttribute("aria-describedby")).toBeNull();
  });
});
