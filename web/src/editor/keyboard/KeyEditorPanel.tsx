import { useRef } from "react";
import { useI18n } from "../../i18n";
import { BehaviorBindingPicker } from "../behaviors/BehaviorBindingPicker";
import type { MacroSummary } from "../behaviors/MacroSelector";
import type { WellKnownBehaviorIds } from "../data/wellKnownBehaviors";
import { KnobPanel } from "../knob/KnobPanel";
import type { BehaviorBinding, BehaviorMap, Keymap, Layer } from "../types";
import { sensorsOfKey } from "./caps";
import { useCrowdedTables } from "./hooks/useCrowdedTables";
import { KeyNameInput } from "./KeyNameInput";

export interface KeyEditorPanelProps {
  keymap: Keymap;
  layer: Layer;
  keyPosition: number;
  /** The key's number in reading order. */
  keyNumber: number;
  behaviors: BehaviorMap;
  ids: WellKnownBehaviorIds;
  macros: MacroSummary[];
  maxMacros: number;
  onOpenMacroManager: () => void;
  /** Settles once the keyboard answered. */
  onBindingChange: (binding: BehaviorBinding) => Promise<void> | void;
  /** The tables open in the panel (see onTableOpenChange). */
  openTables: ReadonlySet<string>;
  /** Told when one of the panel's tables opens or closes, by the table's identifier. */
  onTableOpenChange: (id: string, open: boolean) => void;
  /** Settles once the keyboard answered. */
  onKeyNameChange: (name: string) => Promise<void> | void;
  onSensorBindingChange: (sensorIndex: number, binding: BehaviorBinding) => Promise<void> | void;
  firstSeen: (sensorIndex: number) => BehaviorBinding | undefined;
  sensitivity: number;
  onSensitivityChange: (value: number) => void;
  sensitivityFailed: boolean;
}

/** The editor of the selected key: its name, and its binding or, on a knob, the knob panel. */
export function KeyEditorPanel(props: KeyEditorPanelProps) {
  const { keymap, layer, keyPosition, ids } = props;
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  const layerName = layer.name || t("harnessNone");
  const keyName = layer.keyNames.find((k) => k.keyPosition === keyPosition)?.name ?? "";
  const keyTitle = chinese ? `第 ${props.keyNumber} 键` : `Key ${props.keyNumber}`;
  const sensors = sensorsOfKey(keymap, keyPosition);
  const layers = keymap.layers.map((l) => ({ id: l.id, name: l.name }));
  const binding = layer.bindings[keyPosition];
  const section = useRef<HTMLElement>(null);
  const crowded = useCrowdedTables(section, props.openTables);

  const picker = binding && (
    // One picker per key: an edit still on its way belongs to the key it was made on.
    <BehaviorBindingPicker
      key={`${layer.id}:${keyPosition}`}
      binding={binding}
      layers={layers}
      behaviors={props.behaviors}
      kpBehaviorId={ids.kp}
      keyChordBehaviorId={ids.keyChord}
      appleFnBehaviorId={ids.appleFn}
      userMacroBehaviorId={ids.userMacro}
      macros={props.macros}
      maxMacros={props.maxMacros}
      onOpenMacroManager={props.onOpenMacroManager}
      hideLabel={sensors.length > 0}
      onKeyTableOpenChange={(open) => props.onTableOpenChange(sensors.length > 0 ? "knob-button" : "key-binding", open)}
      onBindingChanged={props.onBindingChange}
    />
  );

  return (
    <section ref={section} className="dv-editor__panel" aria-label={keyTitle} data-crowded={crowded ? "" : undefined}>
      <div className="dv-panel-top">
        <div className="dv-panel-head">
          <span className="dv-chip dv-chip--layer">{chinese ? `层「${layerName}」` : `Layer "${layerName}"`}</span>
          <span className="dv-panel-head__key">{keyTitle}</span>
          <span className="dv-panel-head__name">{keyName || "—"}</span>
        </div>
        <label className="dv-field dv-field--row">
          <span className="dv-field__label">{t("keyName")}</span>
          {/* One field per key: its text starts from that key's name (keyed on the name alone, a key without a
              name kept the text typed for the key before). */}
          <KeyNameInput
            key={`${layer.id}:${keyPosition}`}
            name={keyName}
            onCommit={props.onKeyNameChange}
            placeholder={t("keyNamePlaceholder")}
          />
        </label>
      </div>
      {sensors.length > 0 ? (
        <KnobPanel
          buttonPicker={picker}
          sensors={sensors}
          sensorBindings={layer.sensorBindings ?? []}
          firstSeen={props.firstSeen}
          keyPairBehaviorId={ids.knobKeyPair}
          scrollPairBehaviorId={ids.knobScrollPair}
          macroPairBehaviorId={ids.knobMacroPair}
          macros={props.macros}
          maxMacros={props.maxMacros}
          onOpenMacroManager={props.onOpenMacroManager}
          onSensorBindingChange={props.onSensorBindingChange}
          onKeyTableOpenChange={(sensor, side, open) => props.onTableOpenChange(`knob-${sensor}-${side}`, open)}
          sensitivity={props.sensitivity}
          onSensitivityChange={props.onSensitivityChange}
          sensitivityFailed={props.sensitivityFailed}
        />
      ) : (
        picker
      )}
    </section>
  );
}
