import { useEffect, useMemo, useRef, useState } from "react";
import { Plus } from "lucide-react";
import { reveal } from "../../app/ui/motion";
import { useI18n, type TextKey } from "../../i18n";
import { STEP_KINDS, emptyStep, type MacroUiStep, type UserMacro } from "./model";
import { StepRow, STEP_KIND_TEXT } from "./StepRow";
import { MACRO_TEMPLATES, detectPlatform, templateSteps } from "./templates";

export interface MacroEditorProps {
  macro: UserMacro;
  maxSteps: number;
  maxNameLength: number;
  maxTextLength: number;
  onSave: (macro: UserMacro) => Promise<boolean>;
  onCancel: () => void;
}

/** Edits a copy of one macro; nothing reaches the keyboard before save. */
export function MacroEditor({ macro, maxSteps, maxNameLength, maxTextLength, onSave, onCancel }: MacroEditorProps) {
  const { t, lang } = useI18n();
  const [name, setName] = useState(macro.name);
  const [steps, setSteps] = useState<MacroUiStep[]>(macro.steps);
  const [problem, setProblem] = useState<TextKey | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const platform = useMemo(() => detectPlatform(), []);
  const full = steps.length >= maxSteps;
  // A step added below the list's fold is brought into view, so that the press shows what it did.
  const stepList = useRef<HTMLOListElement>(null);
  const [added, setAdded] = useState(0);
  useEffect(() => {
    if (added > 0) reveal(stepList.current?.lastElementChild);
  }, [added]);

  const update = (i: number, step: MacroUiStep) => setSteps((list) => list.map((s, j) => (j === i ? step : s)));
  const move = (i: number, delta: -1 | 1) =>
    setSteps((list) => {
      const j = i + delta;
      if (j < 0 || j >= list.length) return list;
      const next = [...list];
      [next[i], next[j]] = [next[j], next[i]];
      return next;
    });

  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed) return setProblem("macroNameRequired");
    if (steps.length === 0) return setProblem("macroStepsRequired");
    setProblem(undefined);
    setSaving(true);
    try {
      if (!(await onSave({ id: macro.id, name: trimmed, steps }))) setProblem("macroSaveFailed");
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="dv-macro-editor">
      <div className="dv-macro-editor__top">
        <label className="dv-macro-field dv-macro-field--grow">
          <span className="dv-macro-field__label">{t("macroName")}</span>
          <span className="dv-keyname">
            <input
              className="dv-input dv-grow"
              value={name}
              maxLength={maxNameLength}
              onChange={(e) => setName(e.target.value)}
            />
            <span className="dv-keyname__count">
              {name.length}/{maxNameLength}
            </span>
          </span>
        </label>
        <label className="dv-macro-field">
          <span className="dv-macro-field__label">{t("macroTemplate")}</span>
          <select
            className="dv-select"
            value=""
            onChange={(e) => {
              if (e.target.value) setSteps(templateSteps(e.target.value, platform, maxSteps));
            }}
          >
            <option value="">{t("macroTemplatePlaceholder")}</option>
            {MACRO_TEMPLATES.map((tpl) => (
              <option key={tpl.id} value={tpl.id}>
                {lang === "zh" ? tpl.zh : tpl.en}
              </option>
            ))}
          </select>
        </label>
      </div>
      {steps.length === 0 ? (
        <p className="dv-muted dv-macro-editor__empty">{t("macroNoSteps")}</p>
      ) : (
        <ol className="dv-macro-steps" ref={stepList}>
          {steps.map((step, i) => (
            <StepRow
              key={i}
              step={step}
              index={i}
              total={steps.length}
              maxTextLength={maxTextLength}
              onChange={(s) => update(i, s)}
              onRemove={() => setSteps((list) => list.filter((_, j) => j !== i))}
              onMove={(delta) => move(i, delta)}
            />
          ))}
        </ol>
      )}
      <div className="dv-macro-add">
        <span className="dv-field__label">{t("macroAddStep")}</span>
        <span className="dv-keyname__count">
          {steps.length}/{maxSteps}
        </span>
        {STEP_KINDS.map((kind) => (
          <button
            key={kind}
            type="button"
            className="dv-chip dv-macro-add__kind"
            disabled={full}
            onClick={() => {
              setSteps((list) => [...list, emptyStep(kind)]);
              setAdded((n) => n + 1);
            }}
          >
            <Plus size={12} aria-hidden="true" />
            {t(STEP_KIND_TEXT[kind])}
          </button>
        ))}
      </div>
      {problem && (
        <p className="dv-error-line" role="alert">
          {t(problem)}
        </p>
      )}
      <div className="dv-modal__actions">
        <span className="dv-grow" />
        <button type="button" className="dv-btn" onClick={onCancel}>
          {t("cancel")}
        </button>
        <button type="button" className="dv-btn dv-btn--primary" disabled={saving} onClick={() => void save()}>
          {saving ? t("saving") : t("save")}
        </button>
      </div>
    </div>
  );
}
