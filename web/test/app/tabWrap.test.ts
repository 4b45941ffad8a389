import { afterEach, describe, expect, test } from "vitest";
import { tabStops, wrapTabFocus } from "../../src/app/ui/tabWrap";

afterEach(() => {
  document.body.replaceChildren();
  delete (HTMLElement.prototype as { getClientRects?: unknown }).getClientRects;
});

/** jsdom lays nothing out: every element but those marked hidden counts as drawn. */
function drawn() {
  Object.defineProperty(HTMLElement.prototype, "getClientRects", {
    configurable: true,
    value(this: HTMLElement) {
      return this.dataset.hidden === undefined ? [{}] : [];
    },
  });
}

const press = (shiftKey = false) => {
  const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event.defaultPrevented;
};

describe("Tab stays in the window", () => {
  test("past the last control it comes back to the first, and Shift+Tab before the first goes to the last", () => {
    drawn();
    document.body.innerHTML = `
      <button id="a">a</button>
      <button disabled>off</button>
      <div tabindex="-1" id="row">row</div>
      <button data-hidden id="gone">gone</button>
      <div tabindex="0" id="b">b</div>
      <button id="c">c</button>`;
    expect(tabStops(document.body).map((e) => e.id)).toEqual(["a", "b", "c"]);
    const stop = wrapTabFocus();
    document.getElementById("c")!.focus();
    expect(press()).toBe(true);
    expect(document.activeElement?.id).toBe("a");
    expect(press(true)).toBe(true);
    expect(document.activeElement?.id).toBe("c");
    // In between, the browser moves the focus itself.
    document.getElementById("b")!.focus();
    expect(press()).toBe(false);
    expect(press(true)).toBe(false);
    stop();
    document.getElementById("c")!.focus();
    expect(press()).toBe(false);
  });
});
