import { Tooltip } from "../../app/ui/Tooltip";
import { TooltipButton } from "../../app/ui/TooltipButton";
import { useI18n } from "../../i18n";
import { toBehaviorLabel } from "../behaviors/names";
import { bindingText } from "../presets/describe";
import type { PresetKey } from "../presets/schema";
import { BOTTOM_KEYS, TOP_KEYS } from "./presetList";

const ROWS = [TOP_KEYS, BOTTOM_KEYS];

function tooltip(key: PresetKey, text: string): string {
  if (key.previewOnly) return text;
  const p = key.param1 ?? 0;
  return `${text}（${toBehaviorLabel(key.behavior)}${p ? ` ${p}` : ""}）`;
}

/** The preset's keys on a small grid of the keyboard's top keys. */
export function PresetPreview({ keys, label }: { keys: readonly PresetKey[]; label: string }) {
  const { lang } = useI18n();
  const at = (position: number) => keys.find((k) => k.keyPosition === position);
  const listed = [...TOP_KEYS, ...BOTTOM_KEYS].map(at).filter((k): k is PresetKey => !!k);
  return (
    <div
      className="dv-preset-grid"
      role="img"
      aria-label={`${label}: ${listed.map((k) => `${k.keyPosition + 1}: ${bindingText(k, lang)}`).join(", ")}`}
    >
      {ROWS.map((row, r) =>
        row.map((position, c) => {
          const key = at(position);
          const text = key ? bindingText(key, lang) : "";
          return (
            <Tooltip
              key={position}
              label={key ? tooltip(key, text) : ""}
              className="dv-preset-grid__slot"
              style={{ gridRow: r + 1, gridColumn: c + 1 }}
            >
              <span className={`dv-preset-grid__cell${key ? "" : " dv-preset-grid__cell--empty"}`}>
                <span className="dv-preset-grid__text">{text}</span>
              </span>
            </Tooltip>
          );
        }),
      )}
    </div>
  );
}

/** The card's expand button, drawn as the same grid in dots. */
export function KeyDotsToggle({
  expanded,
  onToggle,
  label,
}: {
  expanded: boolean;
  onToggle: () => void;
  label: string;
}) {
  return (
    <TooltipButton
      className={`dv-key-dots${expanded ? " dv-key-dots--open" : ""}`}
      aria-label={label}
      aria-expanded={expanded}
      tip={label}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {ROWS.map((row, r) =>
        row.map((position, c) => (
          <span key={position} className="dv-key-dots__dot" style={{ gridRow: r + 1, gridColumn: c + 1 }} />
        )),
      )}
    </TooltipButton>
  );
}
