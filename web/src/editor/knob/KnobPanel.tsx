import type { ReactNode } from "react";
import { useI18n } from "../../i18n";
import { sameBinding, type BehaviorBinding } from "../types";
import { KnobPairPicker, type KnobPairPickerProps } from "./KnobPairPicker";
import { SENSITIVITY_MAX, SENSITIVITY_MIN } from "./sensitivity";
import "./knob.css";

type PairProps =
  "keyPairBehaviorId" | "scrollPairBehaviorId" | "macroPairBehaviorId" | "macros" | "maxMacros" | "onOpenMacroManager";

export interface KnobPanelProps extends Pick<KnobPairPickerProps, PairProps> {
  /** The binding editor of the knob key's own binding (press). */
  buttonPicker: ReactNode;
  sensors: number[];
  sensorBindings: (BehaviorBinding | undefined)[];
  /** The first binding seen at each sensor of this layer, when known. */
  firstSeen: (sensorIndex: number) => BehaviorBinding | undefined;
  /** Settles once the keyboard answered. */
  onSensorBindingChange: (sensorIndex: number, binding: BehaviorBinding) => Promise<void> | void;
  onKeyTableOpenChange?: (sensorIndex: number, side: "right" | "left", open: boolean) => void;
  sensitivity: number;
  onSensitivityChange: (value: number) => void;
  sensitivityFailed: boolean;
}

/** The key editor of a knob key: its press, its rotation per sensor, and the layer's sensitivity. */
export function KnobPanel(props: KnobPanelProps) {
  const { t } = useI18n();
  const pairsSupported = props.keyPairBehaviorId !== undefined && props.scrollPairBehaviorId !== undefined;
  return (
    <div className="dv-knob">
      {!pairsSupported ? (
        <p className="dv-warning">{t("knobUpdateFirmware")}</p>
      ) : (
        <>
          <div className="dv-knob__button">
            <span className="dv-field__label">{t("button")}</span>
            {props.buttonPicker}
          </div>
          {props.sensors.map((s) => {
            const binding = props.sensorBindings[s];
            const first = props.firstSeen(s);
            const changed =
              first !== undefined && !sameBinding(first, binding ?? { behaviorId: 0, param1: 0, param2: 0 });
            return (
              <div key={s} className="dv-knob__sensor" data-sensor={s}>
                <KnobPairPicker
                  binding={binding}
                  keyPairBehaviorId={props.keyPairBehaviorId}
                  scrollPairBehaviorId={props.scrollPairBehaviorId}
                  macroPairBehaviorId={props.macroPairBehaviorId}
                  macros={props.macros}
                  maxMacros={props.maxMacros}
                  onOpenMacroManager={props.onOpenMacroManager}
                  onBindingChange={(b) => props.onSensorBindingChange(s, b)}
                  onKeyTableOpenChange={(side, open) => props.onKeyTableOpenChange?.(s, side, open)}
                />
                {changed && (
                  <button
                    type="button"
                    className="dv-btn dv-btn--sm dv-knob__restore"
                    onClick={() => props.onSensorBindingChange(s, first)}
                  >
                    {t("restoreDefault")}
                  </button>
                )}
              </div>
            );
          })}
        </>
      )}
      <div className="dv-knob__sensitivity">
        <label className="dv-field dv-field--row">
          <span className="dv-field__label">{t("knobSensitivity")}</span>
          <input
            type="range"
            className="dv-knob__slider"
            aria-label={t("knobSensitivity")}
            min={SENSITIVITY_MIN}
            max={SENSITIVITY_MAX}
            step={1}
            value={props.sensitivity}
            onChange={(e) => props.onSensitivityChange(Number(e.target.value))}
          />
          <output className="dv-knob__value">{props.sensitivity}</output>
        </label>
        <p className="dv-muted">{t("knobSensitivityHint")}</p>
        {props.sensitivityFailed && (
          <p className="dv-error-line" role="status">
            {t("knobSensitivityWriteFailed")}
          </p>
        )}
      </div>
    </div>
  );
}
