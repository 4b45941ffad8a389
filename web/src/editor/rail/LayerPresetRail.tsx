// The layer preset rail beside the editor: the import box, the platform filter and the preset lists;
// its session holds the state, the rail only renders it.
import { Tooltip } from "../../app/ui/Tooltip";
import { useEffect, useState } from "react";
import { ClipboardPaste, PanelRightClose } from "lucide-react";
import { useSlice } from "../../app/connect/slice";
import { IconButton } from "../../app/ui/IconButton";
import { useLatest } from "../../app/ui/useLatest";
import { useI18n, type TextKey } from "../../i18n";
import type { PresetApplyResult } from "../presets/apply";
import type { LayerPreset } from "../presets/schema";
import { PresetCard } from "./PresetCard";
import { groupPresets, passesFilter, type PlatformFilter } from "./presetList";
import { PresetRailSession } from "./presetRailSession";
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
  const latest = useLatest(onApply);
  const [session] = useState(() => new PresetRailSession({ apply: (preset) => latest.current(preset) }));
  useEffect(() => session.attach(indexUrl), [session, indexUrl]);
  const {
    expanded,
    importOpen,
    importText,
    importError,
    summary,
    imported,
    presets,
    loadState,
    filter,
    applying,
    last,
  } = useSlice(session.state);

  const card = (preset: LayerPreset, removable: boolean) => (
    <PresetCard
      key={preset.id}
      preset={preset}
      session={session}
      removable={removable}
      open={expanded === preset.id}
      applying={applying}
      result={last?.presetId === preset.id ? last.result : undefined}
      availableLayers={availableLayers}
      onSaveAndRetry={onSaveAndRetry}
      onDiscardAndRetry={onDiscardAndRetry}
    />
  );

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
          <IconButton label={t("presetPasteClipboard")} onClick={() => void session.paste()}>
            <ClipboardPaste size={16} aria-hidden="true" />
          </IconButton>
          <button
            type="button"
            className="dv-btn dv-btn--sm dv-grow"
            aria-expanded={importOpen}
            onClick={session.toggleImport}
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
              onChange={(e) => session.setImportText(e.target.value)}
            />
            <div className="dv-rail__import-actions">
              <button
                type="button"
                className="dv-btn dv-btn--sm dv-btn--primary"
                disabled={!importText.trim()}
                onClick={session.parse}
              >
                {t("presetImportAction")}
              </button>
              <button type="button" className="dv-btn dv-btn--sm" onClick={session.clearImport}>
                {t("presetClear")}
              </button>
            </div>
            {shownSummary && (
              <Tooltip label={shownSummary.title}>
                <p className="dv-rail__summary">{shownSummary.text}</p>
              </Tooltip>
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
            onClick={() => session.setFilter(value)}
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
            <button type="button" className="dv-btn dv-btn--sm" onClick={session.load}>
              {t("presetRetryLoad")}
            </button>
          </div>
        )}
      </div>
    </section>
  );
}
