// One preset of the rail: its head, and when open its preview, its actions and the outcome of the
// last time it was applied.
import { Tooltip } from "../../app/ui/Tooltip";
import { LoaderCircle, Plus, Trash2 } from "lucide-react";
import { useI18n } from "../../i18n";
import { MOTION, play } from "../../app/ui/motion";
import { toBehaviorLabel } from "../behaviors/names";
import { PlatformIcon } from "../layers/PlatformIcon";
import type { PresetApplyResult } from "../presets/apply";
import type { LayerPreset } from "../presets/schema";
import { countedKeys, keyCountLabel, visibleTags } from "./presetList";
import type { PresetRailSession } from "./presetRailSession";
import { KeyDotsToggle, PresetPreview } from "./PresetPreview";

export interface PresetCardProps {
  preset: LayerPreset;
  session: PresetRailSession;
  /** An imported preset, which the user may delete. */
  removable: boolean;
  open: boolean;
  /** The preset being applied, if any. */
  applying: string | null;
  /** The outcome of the last time this preset was applied. */
  result: PresetApplyResult | undefined;
  availableLayers: number;
  /** Each answers false when nothing was saved or discarded. */
  onSaveAndRetry?: () => Promise<boolean>;
  onDiscardAndRetry?: () => Promise<boolean>;
}

export function PresetCard(props: PresetCardProps) {
  const { preset, session, open } = props;
  const { t, lang } = useI18n();
  const tags = visibleTags(preset);
  const toggle = () => session.toggle(preset.id);
  return (
    <li
      className={`dv-preset-card${open ? " dv-preset-card--open" : ""}`}
      data-preset-id={preset.id}
      ref={(el) => session.card(preset.id, el)}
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
              disabled={props.applying !== null}
              onClick={() => void session.apply(preset)}
            >
              {props.applying === preset.id ? (
                <LoaderCircle size={14} className="dv-spin" aria-hidden="true" />
              ) : (
                <Plus size={14} aria-hidden="true" />
              )}
              {t("presetAddToLeft")}
            </button>
            {props.removable && (
              <button
                type="button"
                className="dv-btn dv-btn--sm dv-btn--ghost"
                onClick={() => session.remove(preset.id)}
              >
                <Trash2 size={14} aria-hidden="true" />
                {t("presetDelete")}
              </button>
            )}
          </div>
          {props.result && <ResultPanel {...props} result={props.result} />}
          <button
            type="button"
            className="dv-btn dv-btn--sm dv-btn--ghost dv-preset-card__collapse"
            onClick={session.collapse}
          >
            {t("presetCollapse")}
          </button>
        </div>
      )}
    </li>
  );
}

function ResultPanel({
  preset,
  session,
  result,
  availableLayers,
  onSaveAndRetry,
  onDiscardAndRetry,
}: PresetCardProps & { result: PresetApplyResult }) {
  const { t, lang } = useI18n();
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
          {t("presetUnsupported")}: {skipped.map(toBehaviorLabel).join(lang === "zh" ? "、" : ", ")}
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
          {(
            [
              [onSaveAndRetry, "presetSaveAndRetry", "dv-btn dv-btn--sm"],
              [onDiscardAndRetry, "presetDiscardAndRetry", "dv-btn dv-btn--sm dv-btn--ghost"],
            ] as const
          ).map(
            ([step, label, className]) =>
              step && (
                <button
                  key={label}
                  type="button"
                  className={className}
                  onClick={() => void session.retryAfter(step, preset)}
                >
                  {t(label)}
                </button>
              ),
          )}
        </div>
      </>
    );
  } else {
    body = (
      <>
        <p>{t("presetFailed")}</p>
        {result.message && (
          <Tooltip label={result.message}>
            <p className="dv-preset-result__message">{result.message}</p>
          </Tooltip>
        )}
      </>
    );
  }
  return (
    <div className="dv-preset-result dv-preset-result--warn" role="alert">
      {body}
    </div>
  );
}
