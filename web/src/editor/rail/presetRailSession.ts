// The preset rail's session: the presets it lists (built-in, the download host's, the user's
// imports), the import box, the filter, and one preset applied at a time with its outcome.
import { waitForElement } from "../../app/ui/waitForElement";
import { Slice } from "../../app/connect/slice";
import type { PresetApplyResult } from "../presets/apply";
import { loadImported, saveImported, withImported } from "../presets/imported";
import { OFFICIAL_PRESETS } from "../presets/official";
import { loadOfficialPresetsFromOss, presetFetchers } from "../presets/remote";
import type { LayerPreset } from "../presets/schema";
import { readClipboardText } from "../share/clipboard";
import { decodeShareCode, type ShareCodeError } from "../share/shareCode";
import { playPresetHandoff } from "./handoff";
import { mergePresets, type PlatformFilter } from "./presetList";

export type LoadState = "loading" | "oss" | "fallback";

export interface LastResult {
  presetId: string;
  result: PresetApplyResult;
}

export interface PresetRailState {
  /** The card whose preview is open. */
  expanded: string | null;
  importOpen: boolean;
  importText: string;
  importError?: "clipboard" | ShareCodeError;
  /** The keys the last import took and dropped. */
  summary?: { accepted: number; dropped: number };
  imported: LayerPreset[];
  presets: LayerPreset[];
  loadState: LoadState;
  filter: PlatformFilter;
  /** The preset being applied; no other starts meanwhile. */
  applying: string | null;
  last?: LastResult;
}

export interface PresetRailEnv {
  /** The latest render's way of applying a preset to the keymap. */
  apply(preset: LayerPreset): Promise<PresetApplyResult>;
}

export class PresetRailSession {
  readonly state = new Slice<PresetRailState>({
    expanded: null,
    importOpen: false,
    importText: "",
    imported: loadImported(),
    presets: OFFICIAL_PRESETS,
    loadState: "loading",
    filter: "all",
    applying: null,
  });

  private alive = false;
  private indexUrl: string | undefined;
  /** The cards on the page by preset id: an applied preset flies from its card to its layer's row. */
  private readonly cards = new Map<string, HTMLElement>();

  constructor(private readonly env: PresetRailEnv) {}

  /** Loads the download host's presets (`indexUrl`: its index, for a page outside the desktop program). */
  attach(indexUrl: string | undefined): () => void {
    this.alive = true;
    this.indexUrl = indexUrl;
    this.load();
    return () => void (this.alive = false);
  }

  readonly load = (): void => {
    this.state.set({ loadState: "loading" });
    loadOfficialPresetsFromOss(presetFetchers(this.indexUrl)).then(
      (list) => {
        if (this.alive) this.state.set({ presets: mergePresets(OFFICIAL_PRESETS, list), loadState: "oss" });
      },
      (error) => {
        if (!this.alive) return;
        console.warn("Layer presets from the download host failed; showing the built-in ones", error);
        this.state.set({ loadState: "fallback" });
      },
    );
  };

  readonly card = (id: string, element: HTMLElement | null): void => {
    if (element) this.cards.set(id, element);
    else this.cards.delete(id);
  };

  readonly toggle = (id: string): void => this.state.set({ expanded: this.state.get().expanded === id ? null : id });
  readonly collapse = (): void => this.state.set({ expanded: null });
  readonly setFilter = (filter: PlatformFilter): void => this.state.set({ filter });
  readonly toggleImport = (): void => this.state.set({ importOpen: !this.state.get().importOpen });
  readonly setImportText = (importText: string): void => this.state.set({ importText });
  readonly clearImport = (): void => this.state.set({ importText: "", importError: undefined, summary: undefined });

  readonly apply = async (preset: LayerPreset): Promise<void> => {
    if (this.state.get().applying) return;
    this.state.set({ applying: preset.id, last: undefined });
    try {
      const result = await this.env.apply(preset);
      this.state.set({ last: { presetId: preset.id, result } });
      if (result.ok) {
        this.state.set({ importText: "", summary: undefined, importOpen: false });
        const row = await waitForElement(`[data-layer-id="${result.layerId}"]`, 600);
        try {
          row?.scrollIntoView({ block: "nearest", behavior: "smooth" });
        } catch {
          // Scrolling is a courtesy.
        }
        const card = this.cards.get(preset.id);
        setTimeout(() => playPresetHandoff(card, row, result.layerName || preset.name), 260);
      }
    } catch (error) {
      console.error("Failed to apply preset", error);
      const message = error instanceof Error ? error.message : error ? String(error) : "unknown";
      this.state.set({ last: { presetId: preset.id, result: { ok: false, reason: "failed", message } } });
    } finally {
      this.state.set({ applying: null });
    }
  };

  /** Saves or discards the pending edits (`step` answers false when it did nothing), then applies again. */
  readonly retryAfter = async (step: (() => Promise<boolean>) | undefined, preset: LayerPreset): Promise<void> => {
    if (!step || !(await step())) return;
    await this.apply(preset);
  };

  readonly paste = async (): Promise<void> => {
    try {
      const text = await readClipboardText();
      if (!text.trim()) throw new Error("empty clipboard");
      this.state.set({ importText: text, importError: undefined, summary: undefined, importOpen: true });
    } catch {
      this.state.set({ importError: "clipboard" });
    }
  };

  /** Reads the share code in the import box into a pending preset, shown open. */
  readonly parse = (): void => {
    const { importText, imported } = this.state.get();
    const decoded = decodeShareCode(importText);
    if (!decoded.ok) {
      this.state.set({ importError: decoded.error });
      return;
    }
    this.state.set({
      importError: undefined,
      summary: { accepted: decoded.acceptedKeys, dropped: decoded.droppedKeys },
      expanded: decoded.preset.id,
      importText: "",
    });
    this.changeImported(withImported(imported, decoded.preset));
  };

  readonly remove = (id: string): void => {
    this.changeImported(this.state.get().imported.filter((p) => p.id !== id));
    this.state.set({ last: undefined });
  };

  private changeImported(imported: LayerPreset[]): void {
    this.state.set({ imported });
    saveImported(imported);
  }
}
