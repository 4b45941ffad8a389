import { useCallback, useEffect, useRef, useState } from "react";
import { ClipboardPaste, LoaderCircle, PanelRightClose, Plus, Trash2 } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { useI18n, type TextKey } from "../../i18n";
import { MOTION, play } from "../../app/ui/motion";
import { waitForElement } from "../../app/ui/waitForElement";
import { toBehaviorLabel } from "../behaviors/names";
import { PlatformIcon } from "../layers/PlatformIcon";
import type { PresetApplyResult } from "../presets/apply";
import { loadImported, saveImported, withImported } from "../presets/imported";
import { OFFICIAL_PRESETS } from "../presets/official";
import { loadOfficialPresetsFromOss, presetFetchers } from "../presets/remote";
import type { LayerPreset } from "../presets/schema";
import { readClipboardText } from "../share/clipboard";
import { decodeShareCode, type ShareCodeError } from "../share/shareCode";
import { playPresetHandoff } from "./handoff";
import {
  countedKeys,
  keyCountLabel,
  groupPresets,
  mergePresets,
  passesFilter,
  visibleTags,
  type PlatformFilter,
} from "./presetList";
import { KeyDotsToggle, PresetPreview } from "./PresetPreview";
import "./rail.css";

export interface LayerPresetRailProps {
  availableLayers: number;
  onApply: (preset: LayerPreset) => Promise<PresetApplyResult>;
  /** Each answers false when nothing was saved or discarded. */
  onSaveAndRetry?: () => Promise<boolean>;
  onDiscardAndRetry?: () => Promise<boolean>;
  onCollapse?: () => void;
  /** The download host's preset index, for a page outside the desktop program. */
  indexUrl?: string;
}

type LoadState = "loading" | "oss" | "fallback";
interface LastResult {
  presetId: string;
  result: PresetApplyResult;
}

const FILTERS: [PlatformFilter, TextKey][] = [
  ["all", "presetFilterAll"],
  ["mobile", "presetFilterMobile"],
  ["desktop", "presetFilterDesktop"],
];

function summaryText(summary: { accepted: number; dropped: number }, chinese: boolean) {
  const base = chinese ? "已成功识别" : "Recognized";
  const skipped =
    summary.dropped > 0 ? (chinese ? `（跳过 ${summary.dropped} 个无效键位）` : ` (skipped ${summary.dropped})`) : "";
  const title = `${base} ${summary.accepted}${summary.dropped > 0 ? ` / -${summary.dropped}` : ""}`;
  return { text: base + skipped, title };
}

export function LayerPresetRail({
  availableLayers,
  onApply,
  onSaveAndRetry,
  onDiscardAndRetry,
  onCollapse,
  indexUrl,
}: LayerPresetRailProps) {
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  const [expanded, setExpanded] = useState<string | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const [importText, setImportText] = useState("");
  const [importError, setImportError] = useState<"clipboard" | ShareCodeError | undefined>(undefined);
  const [summary, setSummary] = useState<{ accepted: number; dropped: number } | undefined>(undefined);
  const [imported, setImported] = useState<LayerPreset[]>(() => loadImported());
  const [presets, setPresets] = useState<LayerPreset[]>(OFFICIAL_PRESETS);
  const [loadState, setLoadState] = useState<LoadState>("loading");
  const [filter, setFilter] = useState<PlatformFilter>("all");
  const [applying, setApplying] = useState<string | null>(null);
  const applyingRef = useRef<string | null>(null);
  const [last, setLast] = useState<LastResult | undefined>(undefined);
  const cards = useRef(new Map<string, HTMLElement>());
  const alive = useRef(true);

  const load = useCallback(() => {
    setLoadState("loading");
    loadOfficialPresetsFromOss(presetFetchers(indexUrl)).then(
      (list) => {
        if (!alive.current) return;
        setPresets(mergePresets(OFFICIAL_PRESETS, list));
        setLoadState("oss");
      },
      (error) => {
        if (!alive.current) return;
        console.warn("Layer presets from the download host failed; showing the built-in ones", error);
        setLoadState("fallback");
      },
    );
  }, [indexUrl]);
  useEffect(() => {
    alive.current = true;
    load();
    return () => void (alive.current = false);
  }, [load]);

  const changeImported = (next: LayerPreset[]) => {
    setImported(next);
    saveImported(next);
  };

  const apply = async (preset: LayerPreset) => {
    if (applyingRef.current || applying) return;
    applyingRef.current = preset.id;
    setApplying(preset.id);
    setLast(undefined);
    try {
      const result = await onApply(preset);
      setLast({ presetId: preset.id, result });
      if (result.ok) {
        setImportText("");
        setSummary(undefined);
        setImportOpen(false);
        const row = await waitForElement(`[data-layer-id="${result.layerId}"]`, 600);
        try {
          row?.scrollIntoView({ block: "nearest", behavior: "smooth" });
        } catch {
          // Scrolling is a courtesy.
        }
        const card = cards.current.get(preset.id);
        setTimeout(() => playPresetHandoff(card, row, result.layerName || preset.name), 260);
      }
    } catch (error) {
      console.error("Failed to apply preset", error);
      const message = error instanceof Error ? error.message : error ? String(error) : "unknown";
      setLast({ presetId: preset.id, result: { ok: false, reason: "failed", message } });
    } finally {
      applyingRef.current = null;
      setApplying(null);
    }
  };

  const retryAfter = async (step: (() => Promise<boolean>) | undefined, preset: LayerPreset) => {
    if (!step || !(await step())) return;
    await apply(preset);
  };

  const paste = async () => {
    try {
      const text = await readClipboardText();
      if (!text.trim()) throw new Error("empty clipboard");
      setImportText(text);
      setImportError(undefined);
      setSummary(undefined);
      setImportOpen(true);
    } catch {
      setImportError("clipboard");
    }
  };

  const parse = () => {
    const decoded = decodeShareCode(importText);
    if (!decoded.ok) {
      setImportError(decoded.error);
      return;
    }
    setImportError(undefined);
    setSummary({ accepted: decoded.acceptedKeys, dropped: decoded.droppedKeys });
    changeImported(withImported(imported, decoded.preset));
    setExpanded(decoded.preset.id);
    setImportText("");
  };

  const resultPanel = (preset: LayerPreset) => {
    if (!last || last.presetId !== preset.id) return null;
    const { result } = last;
    if (result.ok) {
      return (
        <div className="dv-preset-result dv-preset-result--ok" role="status">
          {t("presetApplied")}
          {result.layerName ? ` · ${result.layerName}` : ""}
        </div>
      );
    }
    let body;
    if (availableLayers <= 0) body = t("presetNoSlot");
    else if (result.reason === "unsupported") {
      const skipped = result.skipped ?? [];
      body = (
        <>
          <p>
            {t("presetUnsupported")}: {skipped.map(toBehaviorLabel).join(chinese ? "、" : ", ")}
          </p>
          <details>
            <summary>{t("presetUnsupportedDetails")}</summary>
            {skipped.map((s) => (
              <code key={s}>{s}</code>
            ))}
          </details>
          <p>{t("presetCheckFirmware")}</p>
        </>
      );
    } else if (result.reason === "unsaved") {
      body = (
        <>
          <p>{t("presetUnsaved")}</p>
          <div className="dv-preset-result__actions">
            {onSaveAndRetry && (
              <button
                type="button"
                className="dv-btn dv-btn--sm"
                onClick={() => void retryAfter(onSaveAndRetry, preset)}
              >
                {t("presetSaveAndRetry")}
              </button>
            )}
            {onDiscardAndRetry && (
              <button
                type="button"
                className="dv-btn dv-btn--sm dv-btn--ghost"
                onClick={() => void retryAfter(onDiscardAndRetry, preset)}
              >
                {t("presetDiscardAndRetry")}
              </button>
            )}
          </div>
        </>
      );
    } else {
      body = (
        <>
          <p>{t("presetFailed")}</p>
          {result.message && (
            <p className="dv-preset-result__message" title={result.message}>
              {result.message}
            </p>
          )}
        </>
      );
    }
    return (
      <div className="dv-preset-result dv-preset-result--warn" role="alert">
        {body}
      </div>
    );
  };

  const card = (preset: LayerPreset, removable: boolean) => {
    const open = expanded === preset.id;
    const tags = visibleTags(preset);
    const toggle = () => setExpanded(open ? null : preset.id);
    return (
      <li
        key={preset.id}
        className={`dv-preset-card${open ? " dv-preset-card--open" : ""}`}
        data-preset-id={preset.id}
        ref={(el) => void (el ? cards.current.set(preset.id, el) : cards.current.delete(preset.id))}
      >
        <div
          className="dv-preset-card__head"
          role="button"
          tabIndex={0}
          aria-expanded={open}
          onClick={toggle}
          onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), toggle())}
        >
          <div className="dv-preset-card__title">
            {preset.platform && <PlatformIcon platform={preset.platform} />}
            <span className="dv-preset-card__name">{preset.name}</span>
            {preset.source === "shared" && <span className="dv-badge">{t("presetSharedBadge")}</span>}
          </div>
          <div className="dv-preset-card__meta">
            {keyCountLabel(countedKeys(preset).length, lang, t("presetKeyUnit"))}
            {tags.length > 0 && ` · ${tags.join(" · ")}`}
          </div>
          <KeyDotsToggle expanded={open} onToggle={toggle} label={t(open ? "presetCollapse" : "presetPreview")} />
        </div>
        {open && (
          <div
            className="dv-preset-card__panel"
            ref={(el) =>
              void (
                el &&
                play(
                  el,
                  [
                    { opacity: 0, transform: "translateY(-4px)" },
                    { opacity: 1, transform: "none" },
                  ],
                  { duration: MOTION.base },
                )
              )
            }
          >
            <PresetPreview keys={countedKeys(preset)} label={preset.name} />
            <div className="dv-preset-card__actions">
              <button
                type="button"
                className="dv-btn dv-btn--primary dv-btn--sm"
                disabled={applying !== null}
                onClick={() => void apply(preset)}
              >
                {applying === preset.id ? (
                  <LoaderCircle size={14} className="dv-spin" aria-hidden="true" />
                ) : (
                  <Plus size={14} aria-hidden="true" />
                )}
                {t("presetAddToLeft")}
              </button>
              {removable && (
                <button
                  type="button"
                  className="dv-btn dv-btn--sm dv-btn--ghost"
                  onClick={() => {
                    changeImported(imported.filter((p) => p.id !== preset.id));
                    setLast(undefined);
                  }}
                >
                  <Trash2 size={14} aria-hidden="true" />
                  {t("presetDelete")}
                </button>
              )}
            </div>
            {resultPanel(preset)}
            <button
              type="button"
              className="dv-btn dv-btn--sm dv-btn--ghost dv-preset-card__collapse"
              onClick={() => setExpanded(null)}
            >
              {t("presetCollapse")}
            </button>
          </div>
        )}
      </li>
    );
  };

  const shownImported = imported.filter((p) => passesFilter(p, filter));
  const { harness, others } = groupPresets(presets.filter((p) => passesFilter(p, filter)));
  const shownSummary = summary && summaryText(summary, chinese);

  return (
    <section className="dv-rail" aria-label={t("layerPresets")}>
      <header className="dv-rail__title">
        {onCollapse && (
          <IconButton label={t("presetCollapseRail")} onClick={onCollapse}>
            <PanelRightClose size={16} aria-hidden="true" />
          </IconButton>
        )}
        <h2>{t("layerPresets")}</h2>
      </header>
      <div className="dv-rail__import">
        <div className="dv-rail__import-bar">
          <IconButton label={t("presetPasteClipboard")} onClick={() => void paste()}>
            <ClipboardPaste size={16} aria-hidden="true" />
          </IconButton>
          <button
            type="button"
            className="dv-btn dv-btn--sm dv-grow"
            aria-expanded={importOpen}
            onClick={() => setImportOpen((o) => !o)}
          >
            {t("presetImport")}
          </button>
        </div>
        {importOpen && (
          <div className="dv-rail__import-area">
            <textarea
              className="dv-input dv-rail__code"
              rows={3}
              value={importText}
              placeholder={t("presetImportPlaceholder")}
              onChange={(e) => setImportText(e.target.value)}
            />
            <div className="dv-rail__import-actions">
              <button
                type="button"
                className="dv-btn dv-btn--sm dv-btn--primary"
                disabled={!importText.trim()}
                onClick={parse}
              >
                {t("presetImportAction")}
              </button>
              <button
                type="button"
                className="dv-btn dv-btn--sm"
                onClick={() => {
                  setImportText("");
                  setImportError(undefined);
                  setSummary(undefined);
                }}
              >
                {t("presetClear")}
              </button>
            </div>
            {shownSummary && (
              <p className="dv-rail__summary" title={shownSummary.title}>
                {shownSummary.text}
              </p>
            )}
          </div>
        )}
        {importError && (
          <p className="dv-error-line" role="alert">
            {t(importError === "clipboard" ? "presetPasteFailed" : "presetImportInvalid")}
          </p>
        )}
      </div>
      <div className="dv-rail__filters" role="group">
        {FILTERS.map(([value, key]) => (
          <button
            key={value}
            type="button"
            className="dv-chip"
            aria-pressed={filter === value}
            onClick={() => setFilter(value)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      {availableLayers <= 0 && <p className="dv-warning dv-rail__no-slot">{t("presetNoSlotHint")}</p>}
      <div className="dv-rail__lists">
        {shownImported.length > 0 && (
          <>
            <h3 className="dv-rail__group">{t("presetPendingTitle")}</h3>
            <ul className="dv-rail__cards">{shownImported.map((p) => card(p, true))}</ul>
          </>
        )}
        {loadState === "loading" && (
          <p className="dv-loading dv-rail__loading">
            <span className="dv-spinner" aria-hidden="true" />
            {t("presetLoading")}
          </p>
        )}
        {harness.length > 0 && (
          <>
            <h3 className="dv-rail__group">
              {t("presetGroupHarness")} <span className="dv-rail__count">{harness.length}</span>
            </h3>
            <ul className="dv-rail__cards">{harness.map((p) => card(p, false))}</ul>
          </>
        )}
        {others.length > 0 && (
          <>
            {harness.length > 0 && <h3 className="dv-rail__group">{t("presetGroupOthers")}</h3>}
            <ul className="dv-rail__cards">{others.map((p) => card(p, false))}</ul>
          </>
        )}
        {harness.length + others.length + shownImported.length === 0 && loadState !== "loading" && (
          <p className="dv-muted">{t("presetNoResults")}</p>
        )}
        {loadState === "fallback" && (
          <div className="dv-rail__offline">
            <span>{t("presetOffline")}</span>
            <button type="button" className="dv-btn dv-btn--sm" onClick={load}>
              {t("presetRetryLoad")}
            </button>
          </div>
        )}
      </div>
    </section>
  );
}
