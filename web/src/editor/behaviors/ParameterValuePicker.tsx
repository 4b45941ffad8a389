import { HidUsagePicker } from "../keyvalue/HidUsagePicker";
import { useI18n } from "../../i18n";
import type { ParameterSet, ValueDescription } from "../types";
import { parameterName } from "./names";
import { parameterSetFor } from "./validate";

export interface LayerChoice {
  id: number;
  name: string;
  system?: boolean;
}

export interface ParameterValuePickerProps {
  value: number | undefined;
  values: ValueDescription[];
  layers: LayerChoice[];
  onValueChanged: (value: number) => void;
  onKeyTableOpenChange?: (open: boolean) => void;
}

export function ParameterValuePicker({
  value,
  values,
  layers,
  onValueChanged,
  onKeyTableOpenChange,
}: ParameterValuePickerProps) {
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  if (values.length === 0) return null;
  if (values.every((d) => "constant" in d)) {
    const constants = values as Extract<ValueDescription, { constant: number }>[];
    const current = constants.some((d) => d.constant === value) ? value : undefined;
    return (
      <select className="dv-select" value={current ?? ""} onChange={(e) => onValueChanged(Number(e.target.value))}>
        {current === undefined && (
          <option value="" disabled>
            —
          </option>
        )}
        {constants.map((d) => (
          <option key={d.constant} value={d.constant}>
            {parameterName(d.name, chinese)}
          </option>
        ))}
      </select>
    );
  }
  if (values.length > 1) return <p className="dv-muted">{t("someComposite")}</p>;
  const [d] = values;
  const name = parameterName(d.name, chinese);
  if ("range" in d) {
    return (
      <label className="dv-field dv-field--row">
        <span className="dv-field__label">{name}: </span>
        <input
          className="dv-input dv-input--number"
          type="number"
          min={d.range.min}
          max={d.range.max}
          value={value ?? d.range.min}
          onChange={(e) => {
            const n = Math.round(Number(e.target.value));
            if (Number.isFinite(n)) onValueChanged(Math.min(d.range.max, Math.max(d.range.min, n)));
          }}
        />
      </label>
    );
  }
  if ("hidUsage" in d) {
    return (
      <HidUsagePicker
        label={name}
        value={value}
        usagePages={[
          { id: 7, min: 4, max: d.hidUsage.keyboardMax },
          { id: 12, max: d.hidUsage.consumerMax },
        ]}
        onValueChanged={onValueChanged}
        onOpenChange={onKeyTableOpenChange}
      />
    );
  }
  if ("layerId" in d) {
    const known = layers.some((l) => l.id === value);
    return (
      <label className="dv-field dv-field--row">
        <span className="dv-field__label">{name}: </span>
        <select
          className="dv-select"
          value={known ? value : ""}
          onChange={(e) => onValueChanged(Number(e.target.value))}
        >
          {!known && (
            <option value="" disabled>
              —
            </option>
          )}
          {layers.map((l) => (
            <option key={l.id} value={l.id} className={l.system ? "dv-option--system" : undefined}>
              {l.name}
            </option>
          ))}
        </select>
      </label>
    );
  }
  return null;
}

export interface BehaviorParametersPickerProps {
  param1: number | undefined;
  param2: number | undefined;
  metadata: ParameterSet[];
  layers: LayerChoice[];
  onParam1Changed: (value: number) => void;
  onParam2Changed: (value: number) => void;
  /** Each parameter's picker reports its own table, so one closing never hides the other's being open. */
  onKeyTableOpenChange?: (open: boolean, param: "param1" | "param2") => void;
}

export function BehaviorParametersPicker({
  param1,
  param2,
  metadata,
  layers,
  onParam1Changed,
  onParam2Changed,
  onKeyTableOpenChange,
}: BehaviorParametersPickerProps) {
  const all1 = metadata.flatMap((set) => set.param1);
  if (param1 === undefined) {
    return (
      <ParameterValuePicker
        value={undefined}
        values={all1}
        layers={layers}
        onValueChanged={onParam1Changed}
        onKeyTableOpenChange={(open) => onKeyTableOpenChange?.(open, "param1")}
      />
    );
  }
  const set = parameterSetFor(
    metadata,
    layers.map((l) => l.id),
    param1,
  );
  return (
    <div className="dv-params">
      <ParameterValuePicker
        value={param1}
        values={all1}
        layers={layers}
        onValueChanged={onParam1Changed}
        onKeyTableOpenChange={(open) => onKeyTableOpenChange?.(open, "param1")}
      />
      {set && set.param2.length > 0 && (
        <ParameterValuePicker
          value={param2}
          values={set.param2}
          layers={layers}
          onValueChanged={onParam2Changed}
          onKeyTableOpenChange={(open) => onKeyTableOpenChange?.(open, "param2")}
        />
      )}
    </div>
  );
}
