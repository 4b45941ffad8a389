// The binding editor of one key. The committed value is taken from the keyboard's answer, never from
// the pick itself: a pick is a draft that shows while its write is on its way, and once the last write
// has been answered the picker shows `binding` (what the keyboard holds) again. So a refused, timed-out
// or abandoned write leaves the picker showing the key as it is, and the next pick is sent as usual.
import { useEffect, useMemo, useRef, useState } from "react";
import { KeyValueEditor } from "../keyvalue/KeyValueEditor";
import { keyBindingFromValues, keyValuesFromBinding, type KeyValue } from "../keys/keyValue";
import { useI18n } from "../../i18n";
import { sameBinding, type BehaviorBinding, type BehaviorMap } from "../types";
import { BehaviorPalette } from "./BehaviorPalette";
import { commitDecision, defaultParameters } from "./commit";
import { MacroSelector, type MacroSummary } from "./MacroSelector";
import { SYSTEM_TOGGLE_LAYER_TARGETS } from "./names";
import { isToggleLayer, paletteItems } from "./palette";
import { BehaviorParametersPicker, type LayerChoice } from "./ParameterValuePicker";
import { useLatest } from "../../app/ui/useLatest";

export interface BehaviorBindingPickerProps {
  binding: BehaviorBinding;
  layers: { id: number; name: string }[];
  behaviors: BehaviorMap;
  kpBehaviorId?: number;
  keyChordBehaviorId?: number;
  appleFnBehaviorId?: number;
  userMacroBehaviorId?: number;
  macros?: MacroSummary[];
  maxMacros?: number;
  onOpenMacroManager?: () => void;
  onKeyTableOpenChange?: (open: boolean) => void;
  hideLabel?: boolean;
  /** Settles once the keyboard answered (or the write was dropped). */
  onBindingChanged: (binding: BehaviorBinding) => Promise<void> | void;
}

const A: KeyValue = { kind: "key", id: 4 };

export function BehaviorBindingPicker(props: BehaviorBindingPickerProps) {
  const {
    binding,
    behaviors,
    kpBehaviorId,
    keyChordBehaviorId,
    appleFnBehaviorId,
    userMacroBehaviorId,
    onBindingChanged,
  } = props;
  const { t, lang } = useI18n();
  const chinese = lang === "zh";
  // The edit not yet answered by the keyboard; without one the picker shows `binding`.
  const [draft, setDraft] = useState<BehaviorBinding | undefined>(undefined);
  const edited = draft ?? binding;
  const [invalid, setInvalid] = useState(false);
  const [chord, setChord] = useState(false);
  const [openTables, setOpenTables] = useState({ palette: false, keys: false, param1: false, param2: false });
  // Writes sent and not yet answered, and the last of them: what the key holds once they all land.
  const writing = useRef(0);
  const lastSent = useRef<BehaviorBinding | undefined>(undefined);
  const seen = useRef<BehaviorBinding>(binding);

  const ids = { kp: kpBehaviorId, keyChord: keyChordBehaviorId, appleFn: appleFnBehaviorId };
  const items = useMemo(() => paletteItems(behaviors, chinese), [behaviors, chinese]);
  const details = behaviors.get(edited.behaviorId);
  const isKeyValue =
    edited.behaviorId === kpBehaviorId ||
    edited.behaviorId === keyChordBehaviorId ||
    edited.behaviorId === appleFnBehaviorId;
  const isMacro = userMacroBehaviorId !== undefined && edited.behaviorId === userMacroBehaviorId;
  const layerChoices: LayerChoice[] = useMemo(() => {
    const base = props.layers.map((l, i) => ({ id: l.id, name: l.name || String(i) }));
    return isToggleLayer(details) ? [...base, ...SYSTEM_TOGGLE_LAYER_TARGETS] : base;
  }, [props.layers, details]);

  // A binding that changes from outside (undo, a read-back) replaces the edit; while writes of the
  // picker's own are on their way, their answers decide what shows.
  useEffect(() => {
    if (sameBinding(binding, seen.current)) return;
    seen.current = binding;
    if (writing.current > 0) return;
    setDraft(undefined);
    setChord(false);
    setInvalid(false);
  }, [binding]);

  const send = (committed: BehaviorBinding) => {
    writing.current++;
    lastSent.current = committed;
    void Promise.resolve(onBindingChanged(committed))
      .catch((error) => console.warn("Binding change failed", error))
      .finally(() => {
        if (--writing.current > 0) return;
        // The draft that was sent gives way to what the keyboard answered; a newer unsent one stays.
        setDraft((current) => (current === committed ? undefined : current));
      });
  };

  // Edits are committed from the handlers (not an effect), so an outside change that replaces the
  // edit can never be mistaken for a new edit and sent back.
  const change = (next: BehaviorBinding) => {
    setDraft(next);
    const held = writing.current > 0 ? lastSent.current : binding;
    if (sameBinding(next, held)) return;
    const nextDetails = behaviors.get(next.behaviorId);
    const nextIsMacro = userMacroBehaviorId !== undefined && next.behaviorId === userMacroBehaviorId;
    const choices = isToggleLayer(nextDetails)
      ? [...props.layers.map((l) => l.id), ...SYSTEM_TOGGLE_LAYER_TARGETS.map((l) => l.id)]
      : props.layers.map((l) => l.id);
    const decision = commitDecision(next, nextDetails, nextIsMacro, choices);
    if (decision === "none") return;
    if (decision === "invalid") {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    const committed = { behaviorId: next.behaviorId, param1: next.param1 ?? 0, param2: next.param2 ?? 0 };
    setDraft(committed);
    send(committed);
  };

  const report = props.onKeyTableOpenChange;
  const anyOpen = openTables.palette || openTables.keys || openTables.param1 || openTables.param2;
  const reportRef = useLatest(report);
  useEffect(() => reportRef.current?.(anyOpen), [anyOpen]);
  useEffect(() => () => reportRef.current?.(false), []);

  const values = keyValuesFromBinding(edited, ids);
  const shownValues = values && values.length > 0 ? values : [A];

  return (
    <div className="dv-binding">
      <div className="dv-binding__row">
        {!props.hideLabel && <span className="dv-field__label">{t("behavior")}</span>}
        <BehaviorPalette
          items={items}
          selectedId={edited.behaviorId}
          onSelect={(id) => {
            setChord(false);
            change({ behaviorId: id, ...defaultParameters(id, ids) });
          }}
          onOpenChange={(open) => setOpenTables((s) => ({ ...s, palette: open }))}
        />
      </div>
      {isMacro && (
        <MacroSelector
          macros={props.macros ?? []}
          maxMacros={props.maxMacros ?? 8}
          value={edited.param1 ?? 0}
          onChange={(id) => change({ ...edited, param1: id })}
          onOpenManager={props.onOpenMacroManager}
        />
      )}
      {!isMacro && isKeyValue && (
        <div className="dv-binding__values">
          <span className="dv-field__label">{t("keyValueLabel")}</span>
          <KeyValueEditor
            values={shownValues}
            includeAppleFn={appleFnBehaviorId !== undefined}
            requiresChordFirmware={chord}
            onValuesChange={(list) => {
              const made = keyBindingFromValues(list, ids);
              if (!made.binding) {
                setChord(made.requiresChordFirmware);
                return false;
              }
              setChord(false);
              change(made.binding);
              return true;
            }}
            onOpenChange={(open) => setOpenTables((s) => ({ ...s, keys: open }))}
          />
        </div>
      )}
      {!isMacro && !isKeyValue && details?.metadata.some((set) => set.param1.length > 0) && (
        <div className="dv-binding__values">
          <span className="dv-field__label">{t("keyValueLabel")}</span>
          <BehaviorParametersPicker
            param1={edited.param1}
            param2={edited.param2}
            metadata={details.metadata}
            layers={layerChoices}
            onParam1Changed={(v) => change({ ...edited, param1: v >>> 0 })}
            onParam2Changed={(v) => change({ ...edited, param2: v >>> 0 })}
            onKeyTableOpenChange={(open, param) => setOpenTables((s) => ({ ...s, [param]: open }))}
          />
        </div>
      )}
      {invalid && <p className="dv-warning">{t("bindingInvalidHint")}</p>}
    </div>
  );
}
