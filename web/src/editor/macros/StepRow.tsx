import { useEffect, useState, type ReactNode } from "react";
import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { useI18n, type TextKey } from "../../i18n";
import { KeyValueEditor } from "../keyvalue/KeyValueEditor";
import { hidComboValuesFromKeycode, keycodeFromHidComboValues } from "../keys/keyValue";
import {
  CLICK_BUTTONS,
  DIRECTIONS,
  DIRECTION_NAMES,
  DRAG_BUTTONS,
  RANGES,
  clampInt,
  isPrintableAscii,
  type MacroUiStep,
  type Range,
  type StepKind,
} from "./model";

export const STEP_KIND_TEXT: Record<StepKind, TextKey> = {
  key: "macroStepTypeKey",
  delay: "macroStepTypeDelay",
  drag: "macroStepTypeDrag",
  text: "macroStepTypeText",
  click: "macroStepTypeClick",
  scroll: "macroStepTypeScroll",
  move: "macroStepTypeMove",
};

/** A small labelled column; its controls carry the label as their accessible name. */
export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="dv-macro-field" role="group" aria-label={label}>
      <span className="dv-macro-field__label" aria-hidden="true">
        {label}
      </span>
      {children}
    </div>
  );
}

/**
 * A number within a range. The text may be anything while typing; leaving the field (or Enter)
 * reads it as a number, rounded and held within the range, an empty or non-numeric entry giving the
 * lower end.
 */
function NumberField({
  label,
  value,
  range,
  onChange,
}: {
  label: string;
  value: number;
  range: Range;
  onChange: (v: number) => void;
}) {
  const [draft, setDraft] = useState(String(value));
  useEffect(() => setDraft(String(value)), [value]);
  const commit = () => {
    const next = clampInt(draft, range);
    setDraft(String(next));
    if (next !== value) onChange(next);
  };
  return (
    <Field label={label}>
      <input
        className="dv-input dv-input--number"
        type="number"
        aria-label={label}
        min={range.min}
        max={range.max}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === "Enter" && commit()}
      />
    </Field>
  );
}

function Choice({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: number;
  options: [number, string][];
  onChange: (v: number) => void;
}) {
  return (
    <Field label={label}>
      <select className="dv-select" aria-label={label} value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </Field>
  );
}

export interface StepRowProps {
  step: MacroUiStep;
  index: number;
  total: number;
  maxTextLength: number;
  onChange: (step: MacroUiStep) => void;
  onRemove: () => void;
  onMove: (delta: -1 | 1) => void;
}

export function StepRow({ step, index, total, maxTextLength, onChange, onRemove, onMove }: StepRowProps) {
  const { t, lang } = useI18n();
  const directions: [number, string][] = DIRECTIONS.map((d) => [d, DIRECTION_NAMES[lang === "zh" ? "zh" : "en"][d]]);
  const set = (patch: Partial<MacroUiStep>) => onChange({ ...step, ...patch } as MacroUiStep);

  let body: ReactNode;
  switch (step.type) {
    case "key": {
      const values = hidComboValuesFromKeycode(step.usage + step.modifiers * 0x1000000);
      body = (
        <>
          <Field label={t("macroKey")}>
            <KeyValueEditor
              values={values}
              isCombinationAllowed={(list) => keycodeFromHidComboValues(list) !== undefined}
              onValuesChange={(list) => {
                const value = keycodeFromHidComboValues(list);
                if (value === undefined) return false;
                set({ usage: value % 0x1000000, modifiers: Math.floor(value / 0x1000000) & 0xff });
                return true;
              }}
            />
          </Field>
          <NumberField
            label={t("macroRepeat")}
            value={step.repeat}
            range={RANGES.repeat}
            onChange={(repeat) => set({ repeat })}
          />
          <NumberField
            label={t("macroHoldMs")}
            value={step.holdMs}
            range={RANGES.keyHoldMs}
            onChange={(holdMs) => set({ holdMs })}
          />
          <NumberField
            label={t("macroGapMs")}
            value={step.gapMs}
            range={RANGES.keyGapMs}
            onChange={(gapMs) => set({ gapMs })}
          />
        </>
      );
      break;
    }
    case "delay":
      body = (
        <NumberField label={t("macroDelayMs")} value={step.ms} range={RANGES.delayMs} onChange={(ms) => set({ ms })} />
      );
      break;
    case "drag":
      body = (
        <>
          <Choice
            label={t("macroDirection")}
            value={step.direction}
            options={directions}
            onChange={(direction) => set({ direction })}
          />
          <Choice
            label={t("macroButton")}
            value={step.button}
            options={DRAG_BUTTONS.map((k, i) => [i, t(k)])}
            onChange={(button) => set({ button })}
          />
          <NumberField
            label={t("macroDurationMs")}
            value={step.durationMs}
            range={RANGES.durationMs}
            onChange={(durationMs) => set({ durationMs })}
          />
          <label className="dv-macro-check">
            <input
              type="checkbox"
              aria-label={t("macroAutoReturn")}
              checked={step.autoReturn}
              onChange={(e) => set({ autoReturn: e.target.checked })}
            />
            {t("macroAutoReturn")}
          </label>
        </>
      );
      break;
    case "text": {
      const bad = !isPrintableAscii(step.text);
      body = (
        <Field label={t("macroText")}>
          <input
            className={`dv-input dv-macro-text${bad ? " dv-input--error" : ""}`}
            value={step.text}
            maxLength={maxTextLength}
            aria-label={t("macroText")}
            placeholder={t("macroTextPlaceholder")}
            aria-invalid={bad}
            onChange={(e) => set({ text: e.target.value })}
          />
          {bad && <span className="dv-error-line">{t("macroTextAsciiOnly")}</span>}
        </Field>
      );
      break;
    }
    case "click":
      body = (
        <>
          <Choice
            label={t("macroButton")}
            value={step.button}
            options={CLICK_BUTTONS.map((k, i) => [i + 1, t(k)])}
            onChange={(button) => set({ button })}
          />
          <NumberField
            label={t("macroClicks")}
            value={step.clicks}
            range={RANGES.clicks}
            onChange={(clicks) => set({ clicks })}
          />
          <NumberField
            label={t("macroHoldMs")}
            value={step.holdMs}
            range={RANGES.clickHoldMs}
            onChange={(holdMs) => set({ holdMs })}
          />
          <NumberField
            label={t("macroGapMs")}
            value={step.gapMs}
            range={RANGES.clickGapMs}
            onChange={(gapMs) => set({ gapMs })}
          />
        </>
      );
      break;
    case "scroll":
      body = (
        <>
          <NumberField label={t("macroScrollX")} value={step.x} range={RANGES.scroll} onChange={(x) => set({ x })} />
          <NumberField label={t("macroScrollY")} value={step.y} range={RANGES.scroll} onChange={(y) => set({ y })} />
          <span className="dv-muted dv-macro-hint">{t("macroScrollHint")}</span>
        </>
      );
      break;
    case "move":
      body = (
        <>
          <Choice
            label={t("macroDirection")}
            value={step.direction}
            options={directions}
            onChange={(direction) => set({ direction })}
          />
          <NumberField
            label={t("macroDurationMs")}
            value={step.durationMs}
            range={RANGES.durationMs}
            onChange={(durationMs) => set({ durationMs })}
          />
        </>
      );
      break;
  }

  return (
    <li className="dv-macro-step" data-step-kind={step.type}>
      <div className="dv-macro-step__head">
        <span className="dv-macro-step__title">
          {`${index + 1}. `}
          {t(STEP_KIND_TEXT[step.type])}
        </span>
        <span className="dv-grow" />
        <IconButton label={t("macroMoveUp")} small disabled={index === 0} onClick={() => onMove(-1)}>
          <ArrowUp size={14} aria-hidden="true" />
        </IconButton>
        <IconButton label={t("macroMoveDown")} small disabled={index === total - 1} onClick={() => onMove(1)}>
          <ArrowDown size={14} aria-hidden="true" />
        </IconButton>
        <IconButton label={t("delete")} small onClick={onRemove}>
          <Trash2 size={14} aria-hidden="true" />
        </IconButton>
      </div>
      <div className="dv-macro-step__body">{body}</div>
    </li>
  );
}
