import { useCallback, useEffect, useMemo, useState } from "react";
import { AlertTriangle } from "lucide-react";
import { useLatest } from "../../app/ui/useLatest";
import type { KeymapDevice } from "../data/device";
import { useBehaviors, useConnectedDeviceData, useKeymapCopy, useLayouts, useUnsavedFlag } from "../data/useEditorData";
import { resolveWellKnownBehaviorIds } from "../data/wellKnownBehaviors";
import { useI18n } from "../../i18n";
import { isLayerSwitchKeyPosition } from "../layers/layerNames";
import { LayerPicker } from "../layers/LayerPicker";
import { MAIN_LAYER_ID } from "../layers/layerOps";
import { SENSITIVITY_MIN, useKnobSensitivity, withSensitivity } from "../knob/sensitivity";
import { useSensitivityWrites } from "../knob/useSensitivityWrites";
import { MacroManagerModal } from "../macros/MacroManagerModal";
import { useMacros } from "../macros/useMacros";
import { applyPresetLayer } from "../presets/apply";
import type { LayerPreset } from "../presets/schema";
import { useHarnessPresets } from "../presets/useHarnessPresets";
import { ManualCopyDialog } from "../share/ManualCopyDialog";
import { ZOOM_CHOICES, activeLayout, deserializeLayoutZoom, knobPositions, serializeLayoutZoom } from "./caps";
import { HostKeyOverlay } from "./HostKeyOverlay";
import { useActiveLayoutSync } from "./hooks/useActiveLayoutSync";
import { useFirstSeenSensors } from "./hooks/useFirstSeenSensors";
import { useKeymapEdits } from "./hooks/useKeymapEdits";
import { useLayerHighlight } from "./hooks/useLayerHighlight";
import { useLayerIcons } from "./hooks/useLayerIcons";
import { useLayerSelection } from "./hooks/useLayerSelection";
import { useLayerShare } from "./hooks/useLayerShare";
import { useOpenTables } from "./hooks/useOpenTables";
import { usePersistedZoom } from "./hooks/usePersistedZoom";
import { KeyEditorPanel } from "./KeyEditorPanel";
import { visualKeyIndex } from "./keyLabels";
import { KeymapToolbar } from "./KeymapToolbar";
import { NotConnected } from "./NotConnected";
import { PresetRailHost } from "./PresetRailHost";
import { KeymapLayersContext, type KeymapLayers } from "./keymapLayers";
import { Keymap } from "./KeymapView";
import type { Keymap as KeymapData } from "../types";

export interface KeyboardProps {
  connected?: boolean;
  deviceSerial?: string | null;
  onConnect?: () => void;
  /** The keyboard, while connected; null otherwise. */
  device: KeymapDevice | null;
  /** The connection value: a new object means "read everything again". */
  connectionValue: object;
  /** True only once the keyboard said it is unlocked. */
  unlocked: boolean;
  canUndo: boolean;
  canRedo: boolean;
  onUndo?: () => void;
  onRedo?: () => void;
  onSave: () => Promise<boolean>;
  /** Resolves true when changes were discarded. */
  onDiscard: () => void | Promise<boolean>;
  /** Shows a toast (share export); without it nothing is shown. */
  onToast?: (text: string, kind: "success" | "error" | "info") => void;
  /** The download host's preset index, for a page outside the desktop program. */
  presetIndexUrl?: string;
  /** Side panels the application places in the sidebar (monitor controls, token panel). */
  sidebarTop?: React.ReactNode;
  /** Told whenever the keyboard's unsaved flag changes (false while it is not known). */
  onUnsavedChange?: (unsaved: boolean) => void;
}

export function Keyboard(props: KeyboardProps) {
  const { connected = true, device, connectionValue, unlocked } = props;
  const { t } = useI18n();
  const [reloadCounter, setReloadCounter] = useState(0);
  const [zoom, setZoom] = usePersistedZoom();
  const harnessPresets = useHarnessPresets(props.presetIndexUrl);

  const readable = connected && unlocked ? device : null;
  // Issued in this order: layouts, keymap, behaviours.
  const layouts = useLayouts(readable, [connectionValue]);
  const [keymap, setKeymap, keymapStatus] = useConnectedDeviceData<KeymapData>(
    readable ? () => readable.getKeymap() : null,
    [readable, connectionValue, reloadCounter],
  );
  const { behaviors, status: behaviorStatus, retry: retryBehaviors } = useBehaviors(readable, [connectionValue]);
  const [unsaved, setUnsaved, recheckUnsaved] = useUnsavedFlag(connected ? device : null, keymap !== undefined, [
    connectionValue,
  ]);
  const { onUnsavedChange } = props;
  useEffect(() => {
    onUnsavedChange?.(unsaved === true);
  }, [unsaved, onUnsavedChange]);
  const ids = useMemo(() => resolveWellKnownBehaviorIds(behaviors), [behaviors]);
  const macros = useMacros(readable, recheckUnsaved);
  const [macroManagerOpen, setMacroManagerOpen] = useState(false);
  const { sensitivities, setSensitivities, setSensitivity } = useKnobSensitivity(
    readable,
    [connectionValue],
    recheckUnsaved,
  );
  const { writes: sensitivityWrites, failed: sensitivityFailed } = useSensitivityWrites(setSensitivity);

  const copy = useKeymapCopy(keymap, setKeymap);
  const firstSeen = useFirstSeenSensors(keymap, connectionValue);
  useActiveLayoutSync(layouts, readable, copy, connectionValue);
  const selection = useLayerSelection(connectionValue, keymap?.layers.length ?? 0);
  const { selectLayer, selectKey } = selection;
  const clearKey = useCallback(() => selectKey(undefined), [selectKey]);
  const edits = useKeymapEdits(device, copy, selection.latest, selectLayer, clearKey, recheckUnsaved);
  const { layerCtx, submit, selectedLayer } = edits;
  const { icons, storeIcons } = useLayerIcons(keymap, props.deviceSerial);
  const [highlightedLayerId, highlightLayer] = useLayerHighlight();
  const share = useLayerShare(copy, behaviors, props.deviceSerial, props.onToast);
  const latestBehaviors = useLatest(behaviors);
  const [openTables, setTableOpen] = useOpenTables();

  const layer = keymap?.layers[selection.layer];
  const selectedKey = selection.key;
  const editableKey =
    selectedKey !== undefined && !isLayerSwitchKeyPosition(selectedKey) && layer && selectedKey < layer.bindings.length
      ? selectedKey
      : undefined;

  const changeSensitivity = useCallback(
    (value: number) => {
      const target = selectedLayer();
      if (!target) return;
      setSensitivities((list) => withSensitivity(list, target.id, value));
      sensitivityWrites.schedule(target.id, value);
    },
    [selectedLayer, setSensitivities, sensitivityWrites],
  );

  const layerNames = useMemo<KeymapLayers>(
    () => ({
      layers: (keymap?.layers ?? []).map((l) => ({ id: l.id, name: l.name })),
      presets: harnessPresets.map((p) => ({ id: p.id, name: p.name, harness: p.harness, tags: p.tags })),
    }),
    [keymap, harnessPresets],
  );

  const applyPreset = useCallback(
    async (preset: LayerPreset) => {
      const result = await applyPresetLayer(preset, {
        ops: layerCtx,
        behaviors: () => latestBehaviors.current,
        submit,
        storeIcons,
      });
      if (result.ok) highlightLayer(result.layerId);
      return result;
    },
    [layerCtx, submit, storeIcons, highlightLayer, latestBehaviors],
  );

  if (!connected) return <NotConnected onConnect={props.onConnect} />;
  if (keymapStatus === "error") {
    return (
      <main className="dv-editor-state">
        <section className="dv-state-card" role="alert">
          <AlertTriangle size={28} className="dv-state-card__icon dv-state-card__icon--warn" aria-hidden="true" />
          <h2>{t("keymapReadFailed")}</h2>
          <p>{t("keymapReadFailedHint")}</p>
          <button type="button" className="dv-btn dv-btn--primary" onClick={() => setReloadCounter((n) => n + 1)}>
            {t("keymapReadRetry")}
          </button>
        </section>
      </main>
    );
  }
  if (!keymap) {
    return (
      <main className="dv-editor-state">
        <p className="dv-loading">
          <span className="dv-spinner" aria-hidden="true" />
          {t("loadingKeymap")}
        </p>
      </main>
    );
  }

  const selectedLayerId = layer?.id;
  const manualCode = share.manualCode;

  return (
    <main className={openTables.size > 0 ? "dv-editor dv-editor--tables" : "dv-editor"}>
      <aside className="dv-editor__sidebar">
        <KeymapLayersContext.Provider value={layerNames}>{props.sidebarTop}</KeymapLayersContext.Provider>
        <LayerPicker
          layers={keymap.layers.map((l) => ({ id: l.id, name: l.name }))}
          selectedIndex={selection.layer}
          canAdd={keymap.availableLayers > 0}
          canRemove={keymap.layers.length > 1 && selectedLayerId !== MAIN_LAYER_ID}
          onLayerClicked={selectLayer}
          onLayerMoved={edits.moveLayer}
          onAddClicked={edits.addLayer}
          onRemoveClicked={edits.removeSelectedLayer}
          onLayerNameChanged={edits.renameLayer}
          icons={icons}
          onLayerIconsChanged={(index, platforms) => {
            const l = copy.current()?.layers[index];
            if (l) storeIcons(l.id, platforms);
          }}
          maxLayerNameLength={keymap.maxLayerNameLength}
          availableLayers={keymap.availableLayers}
          onShareClicked={(index) => void share.shareLayer(index)}
          highlightedLayerId={highlightedLayerId}
        />
      </aside>
      <section className="dv-editor__keymap">
        {behaviorStatus === "error" && (
          <div className="dv-alert" role="alert">
            <AlertTriangle size={18} aria-hidden="true" />
            <div>
              <strong>{t("behaviorReadFailed")}</strong>
              <p>{t("behaviorReadFailedHint")}</p>
            </div>
            <button type="button" className="dv-btn" onClick={retryBehaviors}>
              {t("behaviorReadRetry")}
            </button>
          </div>
        )}
        <div className="dv-editor__tools">
          <KeymapToolbar
            canUndo={props.canUndo}
            canRedo={props.canRedo}
            onUndo={props.onUndo}
            onRedo={props.onRedo}
            onSave={props.onSave}
            onDiscard={props.onDiscard}
            unsaved={unsaved}
            setUnsaved={setUnsaved}
          />
          <select
            className="dv-select dv-select--zoom"
            value={serializeLayoutZoom(zoom)}
            onChange={(e) => setZoom(deserializeLayoutZoom(e.target.value))}
            aria-label="zoom"
          >
            <option value="auto">{t("zoomAuto")}</option>
            {ZOOM_CHOICES.map((z) => (
              <option key={z} value={String(z)}>
                {Math.round(z * 100)}%
              </option>
            ))}
          </select>
        </div>
        <div key={selection.fade} className="dv-editor__board dv-fade-in">
          <Keymap
            layouts={layouts}
            keymap={keymap}
            behaviors={behaviors}
            zoom={zoom}
            selectedLayerIndex={selection.layer}
            selectedKeyPosition={selectedKey}
            knobPositions={knobPositions(keymap)}
            onKeyPositionClicked={selectKey}
          />
        </div>
        <HostKeyOverlay />
      </section>
      {(!layer || editableKey === undefined) && (
        <section className="dv-editor__panel dv-editor__panel--hint">
          <p>{t("keyPanelHint")}</p>
        </section>
      )}
      {layer && editableKey !== undefined && (
        <KeyEditorPanel
          keymap={keymap}
          layer={layer}
          keyPosition={editableKey}
          keyNumber={visualKeyIndex(activeLayout(layouts).keys, editableKey)}
          behaviors={behaviors}
          ids={ids}
          macros={macros.state?.macros ?? []}
          maxMacros={macros.state?.maxMacros ?? 8}
          onOpenMacroManager={() => setMacroManagerOpen(true)}
          onBindingChange={edits.updateBinding}
          openTables={openTables}
          onTableOpenChange={setTableOpen}
          onKeyNameChange={edits.updateKeyName}
          onSensorBindingChange={edits.updateSensorBinding}
          firstSeen={(s) => firstSeen(selection.layer, s)}
          sensitivity={sensitivities?.[layer.id] || SENSITIVITY_MIN}
          onSensitivityChange={changeSensitivity}
          sensitivityFailed={sensitivityFailed}
        />
      )}
      {behaviors.size > 0 ? (
        <PresetRailHost
          availableLayers={keymap.availableLayers ?? 0}
          onApply={applyPreset}
          onSaveAndRetry={props.onSave}
          onDiscardAndRetry={async () => (await props.onDiscard()) === true}
          indexUrl={props.presetIndexUrl}
        />
      ) : (
        // The rail's room while the behaviours load, so the board does not move when the rail comes.
        behaviorStatus === "loading" && <div className="dv-editor__rail" aria-hidden="true" />
      )}
      {manualCode !== null && (
        <ManualCopyDialog
          code={manualCode}
          onCopy={() => void share.copyCode(manualCode)}
          onClose={share.closeManual}
        />
      )}
      {macroManagerOpen && (
        <MacroManagerModal
          state={macros.state}
          loadError={macros.error}
          onClose={() => setMacroManagerOpen(false)}
          onSave={macros.saveMacro}
          onDelete={macros.deleteMacro}
          onRetry={() => void macros.refresh()}
        />
      )}
    </main>
  );
}
