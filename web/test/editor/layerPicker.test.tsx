import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { TOOLTIP_OPEN_MS } from "../../src/app/ui/Tooltip";
import { LayerPicker } from "../../src/editor/layers/LayerPicker";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";

const LAYERS = [
  { id: 0, name: "Main" },
  { id: 3, name: "Fn" },
  { id: 5, name: "Media" },
];

function Host({ onShare = () => {} }: { onShare?: (index: number) => void }) {
  const [selected, setSelected] = useState(0);
  const [layers, setLayers] = useState(LAYERS);
  return (
    <LanguageProvider>
      <LayerPicker
        layers={layers}
        selectedIndex={selected}
        canAdd
        canRemove={selected > 0}
        onLayerClicked={setSelected}
        onLayerMoved={() => {}}
        onAddClicked={() => {}}
        onRemoveClicked={() => {}}
        onLayerNameChanged={(id, _old, name) => setLayers((l) => l.map((x) => (x.id === id ? { ...x, name } : x)))}
        onShareClicked={onShare}
        icons={[]}
        onLayerIconsChanged={() => {}}
        maxLayerNameLength={20}
        availableLayers={4}
      />
    </LanguageProvider>
  );
}

const key = (el: Element, k: string) => {
  fireEvent.keyDown(el, { key: k });
  fireEvent.keyUp(el, { key: k });
};
const selectedName = () =>
  within(screen.getByRole("grid", { name: "Keymap Layer" }))
    .getAllByRole("row")
    .find((r) => r.getAttribute("aria-selected") === "true")
    ?.querySelector(".dv-layer-row__name")?.textContent;

// jsdom has no CSS.escape, which the list's focus handling uses to find a row.
if (typeof CSS === "undefined" || !CSS.escape)
  vi.stubGlobal("CSS", { escape: (text: string) => text.replace(/["\\\]\[]/g, "\\$&") });

beforeEach(() => localStorage.setItem(LANGUAGE_STORAGE_KEY, "en"));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("layer list by keyboard", () => {
  test("one Tab stop on the selected row; arrows move the focus, Enter and Space choose", () => {
    render(<Host />);
    const grid = screen.getByRole("grid", { name: "Keymap Layer" });
    const rows = within(grid).getAllByRole("row");
    // One Tab stop, which lands on the selected row; the others are reached by the arrows.
    expect(rows.map((r) => r.tabIndex)).toEqual([-1, -1, -1]);
    act(() => grid.focus());
    expect(document.activeElement).toBe(rows[0]);
    key(document.activeElement!, "ArrowDown");
    expect(document.activeElement).toBe(rows[1]);
    expect(selectedName()).toBe("Main");
    key(document.activeElement!, "Enter");
    expect(selectedName()).toBe("Fn");
    key(document.activeElement!, "ArrowDown");
    key(document.activeElement!, " ");
    expect(selectedName()).toBe("Media");
    key(document.activeElement!, "ArrowUp");
    expect(document.activeElement).toBe(rows[1]);
  });

  test("a row's name is the layer's alone; its buttons are its cells, and pressing one neither selects nor leaves it", () => {
    const share = vi.fn();
    render(<Host onShare={share} />);
    const row = screen.getByRole("row", { name: "Fn" });
    const button = within(row).getByRole("button", { name: "Share this layer" });
    act(() => button.focus());
    key(button, "Enter");
    fireEvent.click(button);
    expect(share).toHaveBeenCalledWith(1);
    expect(selectedName()).toBe("Main");
    // Arrow right from the row reaches its first button.
    act(() => row.focus());
    key(row, "ArrowRight");
    expect(document.activeElement).toBe(within(row).getByRole("button", { name: "Rename layer" }));
  });

  test("a moved layer keeps its row: the list draws the new order and the selection stays with the layer", () => {
    const props = (layers: typeof LAYERS, selectedIndex: number) => (
      <LanguageProvider>
        <LayerPicker
          layers={layers}
          selectedIndex={selectedIndex}
          canAdd
          canRemove
          onLayerClicked={() => {}}
          onLayerMoved={() => {}}
          onAddClicked={() => {}}
          onRemoveClicked={() => {}}
          onLayerNameChanged={() => {}}
          icons={[]}
          onLayerIconsChanged={() => {}}
          maxLayerNameLength={20}
          availableLayers={4}
        />
      </LanguageProvider>
    );
    const { rerender } = render(props(LAYERS, 1));
    rerender(props([LAYERS[0], LAYERS[2], LAYERS[1]], 2));
    const names = within(screen.getByRole("grid"))
      .getAllByRole("row")
      .map((r) => r.querySelector(".dv-layer-row__name")?.textContent);
    expect(names).toEqual(["Main", "Media", "Fn"]);
    expect(selectedName()).toBe("Fn");
  });

  test("the rename dialog hands the focus back to its button when it closes, without its hover label", async () => {
    // The keyboard's focus shows the label (jsdom knows no :focus-visible).
    const matches = Element.prototype.matches;
    vi.spyOn(Element.prototype, "matches").mockImplementation(function (this: Element, selector: string) {
      return selector === ":focus-visible" ? this === document.activeElement : matches.call(this, selector);
    });
    render(<Host />);
    act(() => screen.getByRole("grid", { name: "Keymap Layer" }).focus());
    key(document.activeElement!, "ArrowDown");
    key(document.activeElement!, "ArrowRight");
    const rename = within(screen.getByRole("row", { name: "Fn" })).getByRole("button", { name: "Rename layer" });
    expect(document.activeElement).toBe(rename);
    await screen.findByRole("tooltip", { name: "Rename layer" }, { timeout: 2000 }).catch(() => undefined);
    fireEvent.click(rename);
    const field = await screen.findByRole("textbox", { name: "New Layer Name" });
    fireEvent.change(field, { target: { value: "Nav" } });
    // From here the label's own clock is the test's: a label opened by the handed-back focus would be
    // up once its delay has passed.
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(async () => {});
    expect(screen.queryByRole("dialog")).toBeNull();
    const back = within(screen.getByRole("row", { name: "Nav" })).getByRole("button", { name: "Rename layer" });
    expect(document.activeElement).toBe(back);
    act(() => vi.advanceTimersByTime(TOOLTIP_OPEN_MS));
    expect(screen.queryByRole("tooltip")).toBeNull();
    vi.restoreAllMocks();
  });
});
