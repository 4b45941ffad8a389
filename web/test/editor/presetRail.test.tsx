import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../../src/i18n";
import { LayerPresetRail } from "../../src/editor/rail/LayerPresetRail";
import type { PresetApplyResult } from "../../src/editor/presets/apply";
import { OFFICIAL_PRESETS } from "../../src/editor/presets/official";
import { encodeShareCode } from "../../src/editor/share/shareCode";

let previous: Bridge;
let bridge: FakeBridge;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(LANGUAGE_STORAGE_KEY, "en");
  bridge = new FakeBridge().handle("fetch_layer_preset_index", () =>
    Promise.reject("fetch_layer_preset_index is not available in this build"),
  );
  previous = setBridge(bridge);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setBridge(previous);
  vi.restoreAllMocks();
});

function rail(props: Partial<Parameters<typeof LayerPresetRail>[0]> = {}) {
  const onApply = vi.fn(async (): Promise<PresetApplyResult> => ({
    ok: true,
    layerIndex: 5,
    layerId: 5,
    layerName: "Codex",
  }));
  render(
    <LanguageProvider>
      <LayerPresetRail availableLayers={3} onApply={onApply} {...props} />
    </LanguageProvider>,
  );
  return { onApply };
}

/** Waits generously: a loaded machine renders the ten cards slowly. */
const slow = { timeout: 30_000 };
const card = (name: string) => screen.getAllByText(name)[0].closest("li")!;

describe("preset rail", { timeout: 60_000 }, () => {
  test("shows the built-ins offline with a retry; the download host's list replaces them when it loads", async () => {
    rail();
    await screen.findByText("Showing built-in presets (offline)", undefined, slow);
    expect(screen.getByText("Harness presets")).toBeTruthy();
    expect(within(card("Work Buddy")).getByText(/^5 keys/)).toBeTruthy();
    const reading = { ...OFFICIAL_PRESETS[1], name: "Reading 2", tags: ["new"] };
    bridge.handle("fetch_layer_preset_index", () =>
      JSON.stringify({ presets: [{ id: "reading" }, { id: "extra", file: "x/extra.json" }] }),
    );
    bridge.handle("fetch_layer_preset", (args) =>
      JSON.stringify(
        (args as { file: string }).file === "reading.json"
          ? reading
          : { ...OFFICIAL_PRESETS[0], id: "extra", name: "Extra" },
      ),
    );
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await screen.findByText("Extra", undefined, slow);
    expect(screen.queryByText("Showing built-in presets (offline)")).toBeNull();
    expect(within(card("阅读")).getByText(/new/)).toBeTruthy();
  });

  test("filters by platform; the icon list wins", async () => {
    rail();
    await screen.findByText("Showing built-in presets (offline)", undefined, slow);
    fireEvent.click(screen.getByRole("button", { name: "Mobile" }));
    expect(screen.queryByText("PPT")).toBeNull();
    expect(screen.getByText("相机")).toBeTruthy();
    expect(screen.queryByText("Harness presets")).toBeNull();
  });

  test("two quick clicks start one apply; the result panel follows the result", async () => {
    let finish!: (r: PresetApplyResult) => void;
    const onApply = vi.fn(() => new Promise<PresetApplyResult>((r) => (finish = r)));
    rail({ onApply });
    fireEvent.click(await screen.findByText("PPT", undefined, slow));
    const add = within(card("PPT")).getByRole("button", { name: "Add as new layer" });
    fireEvent.click(add);
    fireEvent.click(add);
    expect(onApply).toHaveBeenCalledTimes(1);
    await act(async () => finish({ ok: false, reason: "unsupported", skipped: ["os_ppt_f5"] }));
    expect(within(card("PPT")).getByText(/^This preset needs a newer firmware: os_ppt_f5/)).toBeTruthy();
    expect(within(card("PPT")).getByText("Check for a firmware update, then try again.")).toBeTruthy();
  });

  test("unsaved changes: save and continue retries after a save", async () => {
    const results: PresetApplyResult[] = [
      { ok: false, reason: "unsaved" },
      { ok: true, layerIndex: 2, layerId: 7, layerName: "PPT" },
    ];
    const onApply = vi.fn(async () => results.shift()!);
    const onSaveAndRetry = vi.fn(async () => true);
    rail({ onApply, onSaveAndRetry });
    fireEvent.click(await screen.findByText("PPT", undefined, slow));
    fireEvent.click(within(card("PPT")).getByRole("button", { name: "Add as new layer" }));
    fireEvent.click(await screen.findByRole("button", { name: "Save and continue" }, slow));
    await screen.findByText(/^Preset applied to a new layer · PPT/, undefined, slow);
    expect(onApply).toHaveBeenCalledTimes(2);
  });

  test("without a free slot the warning shows and any failure reads as no slot", async () => {
    rail({ availableLayers: 0, onApply: async () => ({ ok: false, reason: "failed" }) });
    expect(screen.getByText(/^No free layer slot left\. Remove a layer/)).toBeTruthy();
    fireEvent.click(await screen.findByText("PPT", undefined, slow));
    fireEvent.click(within(card("PPT")).getByRole("button", { name: "Add as new layer" }));
    await within(card("PPT")).findByText("No free layer slot left", undefined, slow);
  });

  test("an empty clipboard shows the paste error and leaves the field; a pasted code is imported on parse", async () => {
    bridge.handle("clipboard.read_text", () => "   ");
    rail();
    fireEvent.click(screen.getByRole("button", { name: "Import share code" }));
    const field = screen.getByPlaceholderText("Paste the code a friend shared") as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: "kept" } });
    fireEvent.click(screen.getByRole("button", { name: "Paste from clipboard" }));
    await screen.findByText("Could not read the clipboard", undefined, slow);
    expect(field.value).toBe("kept");

    fireEvent.change(field, { target: { value: "DVL1-nonsense" } });
    fireEvent.click(screen.getByRole("button", { name: "Parse" }));
    await screen.findByText("That share code could not be read", undefined, slow);

    const code = encodeShareCode({ ...OFFICIAL_PRESETS[5], name: "朋友的层" });
    bridge.handle("clipboard.read_text", () => code);
    fireEvent.click(screen.getByRole("button", { name: "Paste from clipboard" }));
    await waitFor(() => expect(field.value).toBe(code), slow);
    fireEvent.click(screen.getByRole("button", { name: "Parse" }));
    await screen.findByText("From share code", undefined, slow);
    expect(within(card("朋友的层")).getByText("Shared")).toBeTruthy();
    // The preview-only layer-switch keys of the built-in do not survive a code.
    expect(screen.getByText("Recognized (skipped 2)")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem("dv.layerPresets.imported")!)[0].name).toBe("朋友的层");
    fireEvent.click(within(card("朋友的层")).getByRole("button", { name: "Remove" }));
    expect(screen.queryByText("From share code")).toBeNull();
  });
});
