import { useEffect, useMemo, useState } from "react";
import { useI18n, type TextKey } from "../../i18n";
import { MacroSelector, type MacroSummary } from "../behaviors/MacroSelector";
import { KeyValueEditor } from "../keyvalue/KeyValueEditor";
import { hidComboValuesFromKeycode, keycodeFromHidComboValues } from "../keys/keyValue";
import type { BehaviorBinding } from "../types";
import {
  DEFAULT_KEY_VALUE,
  KNOB_CHOICES,
  chooseKnobAction,
  choiceOfMode,
  knobSides,
  type KnobChoice,
  type KnobSides,
} from "./knobModel";

export interface KeySideEditorProps {
  label: string;
  value: number;
  onValueChange: (value: number) => void;
  onOpenChange?: (open: boolean) => void;
}

/** One turn direction as a key value: one key, with modifiers when it is a keyboard key. */
export function KeySideEditor({ label, value, onValueChange, onOpenChange }: KeySideEditorProps) {
  return (
    <div className="dv-knob-side" role="group" aria-label={label}>
      <span className="dv-field__label">{label}</span>
      <KeyValueEditor
        values={hidComboValuesFromKeycode(value || DEFAULT_KEY_VALUE)}
        isCombinationAllowed={(list) => keycodeFromHidComboValues(list) !== undefined}
        onValuesChange={(list) => {
          const next = keycodeFromHidComboValues(list);
          if (next === undefined) return false;
          onValueChange(next);
          return true;
        }}
        onOpenChange={onOpenChange}
      />
    </div>
  );
}

export interface KnobPairPickerProps {
  binding: BehaviorBinding | undefined;
  keyPairBehaviorId?: number;
  scrollPairBehaviorId?: number;
  macroPairBehaviorId?: number;
  macros: MacroSummary[];
  maxMacros: number;
  onOpenMacroManager?: () => void;
  onKeyTableOpenChange?: (side: "right" | "left", open: boolean) => void;
  /** Settles once the keyboard answered. */
  onBindingChange: (binding: BehaviorBinding) => Promise<void> | void;
}

export function KnobPairPicker(props: KnobPairPickerProps) {
  const { binding, keyPairBehaviorId, scrollPairBehaviorId, macroPairBehaviorId, onBindingChange } = props;
  const { t } = useI18n();
  const ids = useMemo(
    () => ({ keyPair: keyPairBehaviorId, scrollPair: scrollPairBehaviorId, macroPair: macroPairBehaviorId }),
    [keyPairBehaviorId, scrollPairBehaviorId, macroPairBehaviorId],
  );
  const derived = useMemo(() => knobSides(binding, ids), [binding, ids]);
  // The picker keeps its side values between writes; a new binding from outside resets them, and so
  // does every answer to a write: what shows then is what the keyboard holds, refused writes included.
  const [sides, setSides] = useState<KnobSides>(derived);
  const [answers, setAnswers] = useState(0);
  useEffect(() => setSides(derived), [derived, answers]);
  const send = (binding: BehaviorBinding) =>
    void Promise.resolve(onBindingChange(binding)).finally(() => setAnswers((n) => n + 1));

  const choose = (choice: KnobChoice) => {
    const { sides: next, write } = chooseKnobAction(choice, sides, derived, ids);
    setSides(next);
    if (write) send(write);
  };
  const writeKeys = (keys: [number, number]) => {
    setSides((s) => ({ ...s, keys }));
    if (keyPairBehaviorId !== undefined) send({ behaviorId: keyPairBehaviorId, param1: keys[0], param2: keys[1] });
  };
  const writeMacros = (macros: [number, number]) => {
    setSides((s) => ({ ...s, macros }));
    if (macroPairBehaviorId !== undefined)
      send({ behaviorId: macroPairBehaviorId, param1: macros[0], param2: macros[1] });
  };

  return (
    <div className="dv-knob-pair">
      <label className="dv-field dv-field--row">
        <span className="dv-field__label">{t("knobAction")}</span>
        <select
          className="dv-select"
          value={choiceOfMode(sides.mode)}
          onChange={(e) => choose(e.target.value as KnobChoice)}
        >
          {KNOB_CHOICES.map(([choice, key]) => (
            <option
              key={choice}
              value={choice}
              disabled={choice === "legacy"}
              hidden={choice === "legacy" && sides.mode !== "legacy"}
            >
              {t(key as TextKey)}
            </option>
          ))}
        </select>
      </label>
      {sides.mode === "legacy" && <p className="dv-muted">{t("knobActionHint")}</p>}
      {sides.mode === "scroll" && (
        <>
          <p className="dv-muted">{t("knobScrollPairHint")}</p>
          <p className="dv-muted">{t("knobActionHint")}</p>
        </>
      )}
      {sides.mode === "key" && (
        <div className="dv-knob-sides">
          <KeySideEditor
            label={t("knobRightEvent")}
            value={sides.keys[0]}
            onValueChange={(v) => writeKeys([v, sides.keys[1]])}
            onOpenChange={(open) => props.onKeyTableOpenChange?.("right", open)}
          />
          <KeySideEditor
            label={t("knobLeftEvent")}
            value={sides.keys[1]}
            onValueChange={(v) => writeKeys([sides.keys[0], v])}
            onOpenChange={(open) => props.onKeyTableOpenChange?.("left", open)}
          />
        </div>
      )}
      {sides.mode === "macro" && (
        <div className="dv-knob-sides">
          {(["knobRightEvent", "knobLeftEvent"] as const).map((key, side) => (
            <div key={key} className="dv-knob-side" role="group" aria-label={t(key)}>
              <span className="dv-field__label">{t(key)}</span>
              <MacroSelector
                macros={props.macros}
                maxMacros={props.maxMacros}
                value={sides.macros[side]}
                onChange={(id) => writeMacros(side === 0 ? [id, sides.macros[1]] : [sides.macros[0], id])}
                onOpenManager={props.onOpenMacroManager}
              />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
