import { useEffect, useState, type ReactNode } from "react";
import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { IconButton } from "../../app/ui/IconButton";
import { useI18n, type TextKey, type Translate } from "../../i18n";
import { KeyValueEditor } from "../keyvalue/KeyValueEditor";
import { hidComboValuesFromKeycode, keycodeFromHidComboValues } from "../keys/keyValue";
import {
  CLICK_BUTTONS,
  DIRECTIONS,
  DIRECTION_NAMES,
  DRAG_BUTTONS,
  RANGES,
  clampInt,
  type MacroUiStep,
  type Range,
  type StepKind,
  type StepOf,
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

type NumberKey<S> = { [P in keyof S]: S[P] extends number ? P : never }[keyof S];
type BooleanKey<S> = { [P in keyof S]: S[P] extends boolean ? P : never }[keyof S];
type Options = (t: Translate, lang: string) => [number, string][];

/** One control of a step kind: what it shows and which value of the step it edits. */
type FieldSpec<S> =
  | { kind: "number"; label: TextKey; key: NumberKey<S>; range: Range }
  | { kind: "choice"; label: TextKey; key: NumberKey<S>; options: Options }
  | { kind: "check"; label: TextKey; key: BooleanKey<S> }
  | { kind: "hint"; text: TextKey }
  | { kind: "keyValue" }
  | { kind: "text" };

/** A control of any kind, its value key a plain name. */
type AnyField = FieldSpec<Record<string, never>>;

const directions: Options = (_, lang) => DIRECTIONS.map((d) => [d, DIRECTION_NAMES[lang === "zh" ? "zh" : "en"][d]]);
const dragButtons: Options = (t) => DRAG_BUTTONS.map((k, i) => [i, t(k)]);
const clickButtons: Options = (t) => CLICK_BUTTONS.map((k, i) => [i + 1, t(k)]);

/** Each step kind's controls, in the order they are drawn. */
const STEP_FIELDS: { [K in StepKind]: readonly FieldSpec<StepOf<K>>[] } = {
  key: [
    { kind: "keyValue" },
    { kind: "number", label: "macroRepeat", key: "repeat", range: RANGES.repeat },
    { kind: "number", label: "macroHoldMs", key: "holdMs", range: RANGES.keyHoldMs },
    { kind: "number", label: "macroGapMs", key: "gapMs", range: RANGES.keyGapMs },
  ],
  delay: [{ kind: "number", label: "macroDelayMs", key: "ms", range: RANGES.delayMs }],
  drag: [
    { kind: "choice", label: "macroDirection", key: "direction", options: directions },
    { kind: "choice", label: "macroButton", key: "button", options: dragButtons },
    { kind: "number", label: "macroDurationMs", key: "durationMs", range: RANGES.durationMs },
    { kind: "check", label: "macroAutoReturn", key: "autoReturn" },
  ],
  text: [{ kind: "text" }],
  click: [
    { kind: "choice", label: "macroButton", key: "button", options: clickButtons },
    { kind: "number", label: "macroClicks", key: "clicks", range: RANGES.clicks },
    { kind: "number", label: "macroHoldMs", key: "holdMs", range: RANGES.clickHoldMs },
    { kind: "number", label: "macroGapMs", key: "gapMs", range: RANGES.clickGapMs },
  ],
  scroll: [
    { kind: "number", label: "macroScrollX", key: "x", range: RANGES.scroll },
    { kind: "number", label: "macroScrollY", key: "y", range: RANGES.scroll },
    { kind: "hint", text: "macroScrollHint" },
  ],
  move: [
    { kind: "choice", label: "macroDirection", key: "direction", options: directions },
    { kind: "number", label: "macroDurationMs", key: "durationMs", range: RANGES.durationMs },
  ],
};

function KeyStepValue({ step, set }: { step: StepOf<"key">; set: (patch: Partial<MacroUiStep>) => void }) {
  const { t } = useI18n();
  const values = hidComboValuesFromKeycode(step.usage + step.modifiers * 0x1000000);
  return (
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
  );
}

function TextStepValue({
  step,
  maxTextLength,
  set,
}: {
  step: StepOf<"text">;
  maxTextLength: number;
  set: (patch: Partial<MacroUiStep>) => void;
}) {
  const { t } = useI18n();
  return (
    <Field label={t("macroText")}>
      <input
        className="dv-input dv-macro-text"
        value={step.text}
        maxLength={maxTextLength}
        aria-label={t("macroText")}
        placeholder={t("macroTextPlaceholder")}
        onChange={(e) => set({ text: e.target.value })}
      />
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
  const set = (patch: Partial<MacroUiStep>) => onChange({ ...step, ...patch } as MacroUiStep);
  const value = <T,>(key: string) => (step as unknown as Record<string, T>)[key];

  const draw = (field: AnyField, i: number): ReactNode => {
    switch (field.kind) {
      case "keyValue":
        return step.type === "key" && <KeyStepValue key={i} step={step} set={set} />;
      case "text":
        return step.type === "text" && <TextStepValue key={i} step={step} maxTextLength={maxTextLength} set={set} />;
      case "hint":
        return (
          <span key={i} className="dv-muted dv-macro-hint">
            {t(field.text)}
          </span>
        );
      case "check":
        return (
          <label key={i} className="dv-macro-check">
            <input
              type="checkbox"
              aria-label={t(field.label)}
              checked={value<boolean>(field.key)}
              onChange={(e) => set({ [field.key]: e.target.checked })}
            />
            {t(field.label)}
          </label>
        );
      case "choice":
        return (
          <Choice
            key={i}
            label={t(field.label)}
            value={value<number>(field.key)}
            options={field.options(t, lang)}
            onChange={(v) => set({ [field.key]: v })}
          />
        );
      case "number":
        return (
          <NumberField
            key={i}
            label={t(field.label)}
            value={value<number>(field.key)}
            range={field.range}
            onChange={(v) => set({ [field.key]: v })}
          />
        );
    }
  };
  const fields: readonly AnyField[] = STEP_FIELDS[step.type];
  const body = fields.map(draw);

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
