import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AlertTriangle } from "lucide-react";
import type { KeymapDevice } from "../data/device";
import { KeymapReloader } from "../data/keymapCopy";
import { bindingEdit, keyNameEdit, sensorBindingEdit, type EditContext } from "../data/keymapOps";
import { useBehaviors, useConnectedDeviceData, useKeymapCopy, useLayouts, useUnsavedFlag } from "../data/useEditorData";
import { resolveWellKnownBehaviorIds } from "../data/wellKnownBehaviors";
import { useI18n } from "../../i18n";
import { pageStorage, readLayerIcons, writeLayerIcons, type Platform } from "../layers/layerIcons";
import { isLayerSwitchKeyPosition } from "../layers/layerNames";
import { LayerPicker } from "../layers/LayerPicker";
import {
  MAIN_LAYER_ID,
  addLayerEdit,
  moveLayerEdit,
  removeLayerEdit,
  renameLayerEdit,
  type LayerOpsContext,
} from "../layers/layerOps";
import {
  SENSITIVITY_FAILURE_SHOWN_MS,
  SENSITIVITY_MIN,
  SensitivityWrites,
  useKnobSensitivity,
  withSensitivity,
} from "../knob/sensitivity";
import { MacroManagerModal } from "../macros/MacroManagerModal";
import { useMacros } from "../macros/useMacros";
import { applyPresetLayer } from "../presets/apply";
import { OFFICIAL_PRESETS } from "../presets/official";
import { loadOfficialPresetsFromOss, presetFetchers } from "../presets/remote";
import type { LayerPreset } from "../presets/schema";
import { writeClipboardText } from "../share/clipboard";
import { layerShareCode } from "../share/exportLayer";
import { ManualCopyDialog } from "../share/ManualCopyDialog";
import { useUndoRedoContext } from "../undo/useUndoRedo";
import {
  ZOOM_CHOICES,
  activeLayout,
  deserializeLayoutZoom,
  knobPositions,
  serializeLayoutZoom,
  type LayoutZoom,
} from "./caps";
import { HostKeyOverlay } from "./HostKeyOverlay";
import { KeyEditorPanel } from "./KeyEditorPanel";
import { visualKeyIndex } from "./keyLabels";
import { KeymapToolbar } from "./KeymapToolbar";
import { NotConnected } from "./NotConnected";
import { PresetRailHost } from "./PresetRailHost";
import { KeymapLayersContext, type KeymapLayers } from "./keymapLayers";
import { Keymap } from "./KeymapView";
import type { BehaviorBinding, Keymap as KeymapData } from "../types";

export const ZOOM_STORAGE_KEY = "keymapScale";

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
}

function readZoom(): LayoutZoom {
  try {
    return deserializeLayoutZoom(pageStorage()?.getItem(ZOOM_STORAGE_KEY));
  } catch {
    return "auto";
  }
}

export function Keyboard(props: KeyboardProps) {
  const { connected = true, device, connectionValue, unlocked } = props;
  const { t } = useI18n();
  const { submit } = useUndoRedoContext();

  const [reloadCounter, setReloadCounter] = useState(0);
  const [selectedLayer, setSelectedLayer] = useState(0);
  const [selectedKey, setSelectedKey] = useState<number | undefined>(undefined);
  const [zoom, setZoomState] = useState<LayoutZoom>(readZoom);
  const [fade, setFade] = useState(0);
  const [iconVersion, setIconVersion] = useState(0);
  const [highlightedLayerId, setHighlightedLayerId] = useState<number | undefined>(undefined);
  const [manualShareCode, setManualShareCode] = useState<string | null>(null);
  // The presets whose names tell the monitor which layer belongs to which agent: the built-ins, or
  // the download host's list once it loads with at least one.
  const [harnessPresets, setHarnessPresets] = useState<LayerPreset[]>(OFFICIAL_PRESETS);
  useEffect(() => {
    let current = true;
    loadOfficialPresetsFromOss(presetFetchers(props.presetIndexUrl)).then(
      (list) => current && list.length > 0 && setHarnessPresets(list),
      () => {},
    );
    return () => void (current = false);
  }, [props.presetIndexUrl]);

  const readable = connected && unlocked ? device : null;
  // Issued in this order: layouts, keymap, behaviours.
  const layouts = useLayouts(readable, [connectionValue]);
  const [keymap, setKeymap, keymapStatus] = useConnectedDeviceData<KeymapData>(
    readable ? () => readable.getKeymap() : null,
    [readable, connectionValue, reloadCounter],
  );
  const { behaviors, status: behaviorStatus, retry: retryBehaviors } = useBehaviors(readable, [connectionValue]);
  const [unsaved, setUnsaved] = useUnsavedFlag(connected ? device : null, keymap !== undefined, [connectionValue]);
  const ids = useMemo(() => resolveWellKnownBehaviorIds(behaviors), [behaviors]);
  const macros = useMacros(readable);
  const [macroManagerOpen, setMacroManagerOpen] = useState(false);
  const { sensitivities, setSensitivities, setSensitivity } = useKnobSensitivity(readable, [connectionValue]);
  const [sensitivityFailed, setSensitivityFailed] = useState(false);
  const failureTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const sensitivityWrites = useMemo(
    () =>
      new SensitivityWrites(setSensitivity, () => {
        setSensitivityFailed(true);
        clearTimeout(failureTimer.current);
        failureTimer.current = setTimeout(() => setSensitivityFailed(false), SENSITIVITY_FAILURE_SHOWN_MS);
      }),
    [setSensitivity],
  );
  useEffect(
    () => () => {
      sensitivityWrites.cancel();
      clearTimeout(failureTimer.current);
    },
    [sensitivityWrites],
  );

  const copy = useKeymapCopy(keymap, setKeymap);
  const deviceRef = useRef(device);
  deviceRef.current = device;
  const deviceSerialRef = useRef(props.deviceSerial);
  deviceSerialRef.current = props.deviceSerial;
  const reloader = useMemo(
    () =>
      new KeymapReloader(() => {
        const d = deviceRef.current;
        if (!d) return Promise.reject(new Error("Not connected"));
        return d.getKeymap();
      }, copy),
    [copy],
  );

  // The first sensor binding seen at each "<layer index>:<sensor index>" of this connection: the
  // knob panel offers to restore it.
  const firstSeen = useRef(new Map<string, BehaviorBinding>());

  // A new connection value starts the screen afresh.
  useEffect(() => {
    setSelectedLayer(0);
    setSelectedKey(undefined);
    firstSeen.current = new Map();
  }, [connectionValue]);
  useEffect(() => {
    keymap?.layers.forEach((l, li) =>
      l.sensorBindings?.forEach((b, s) => {
        const key = `${li}:${s}`;
        if (!firstSeen.current.has(key)) firstSeen.current.set(key, b);
      }),
    );
  }, [keymap]);

  // The active physical layout the editor holds starts at 0; a different one reported is sent back.
  const heldLayout = useRef(0);
  useEffect(() => {
    heldLayout.current = 0;
  }, [connectionValue]);
  useEffect(() => {
    if (!layouts || !readable || layouts.activeLayoutIndex === heldLayout.current) return;
    heldLayout.current = layouts.activeLayoutIndex;
    readable.setActivePhysicalLayout(layouts.activeLayoutIndex).then(
      (reply) => (reply.ok ? copy.set(reply.ok) : console.warn("setActivePhysicalLayout refused", reply.err)),
      (error) => console.warn("setActivePhysicalLayout failed", error),
    );
  }, [layouts, readable, copy]);

  const layerCount = keymap?.layers.length ?? 0;
  useEffect(() => {
    if (layerCount > 0 && selectedLayer >= layerCount) setSelectedLayer(layerCount - 1);
  }, [layerCount, selectedLayer]);

  const selectLayer = useCallback((index: number) => {
    setSelectedLayer(index);
    setFade((n) => n + 1);
  }, []);

  const selectedRef = useRef({ layer: selectedLayer, key: selectedKey });
  selectedRef.current = { layer: selectedLayer, key: selectedKey };

  const editCtx: EditContext = useMemo(
    () => ({ device: () => deviceRef.current, copy, reload: () => reloader.reload() }),
    [copy, reloader],
  );
  const layerCtx: LayerOpsContext = useMemo(
    () => ({
      ...editCtx,
      reload: () => reloader.reload(),
      selectLayer,
      clearKey: () => setSelectedKey(undefined),
      selectedLayerId: () => copy.current()?.layers[selectedRef.current.layer]?.id,
    }),
    [editCtx, reloader, selectLayer, copy],
  );

  const layer = keymap?.layers[selectedLayer];
  const editableKey =
    selectedKey !== undefined && !isLayerSwitchKeyPosition(selectedKey) && layer && selectedKey < layer.bindings.length
      ? selectedKey
      : undefined;

  const updateBinding = useCallback(
    (binding: { behaviorId: number; param1: number; param2: number }) => {
      const km = copy.current();
      const { layer: li, key } = selectedRef.current;
      const target = km?.layers[li];
      if (!target || key === undefined) {
        console.warn("No key selected for the binding change");
        return;
      }
      void submit(
        bindingEdit(editCtx, { layerId: target.id, keyPosition: key, oldBinding: target.bindings[key] }, binding),
      );
    },
    [copy, submit, editCtx],
  );

  const updateSensorBinding = useCallback(
    (sensorIndex: number, binding: BehaviorBinding) => {
      const target = copy.current()?.layers[selectedRef.current.layer];
      if (!target) return;
      void submit(
        sensorBindingEdit(
          editCtx,
          { layerId: target.id, sensorIndex, oldBinding: target.sensorBindings?.[sensorIndex] },
          binding,
        ),
      );
    },
    [copy, submit, editCtx],
  );

  const changeSensitivity = useCallback(
    (value: number) => {
      const target = copy.current()?.layers[selectedRef.current.layer];
      if (!target) return;
      setSensitivities((list) => withSensitivity(list, target.id, value));
      sensitivityWrites.schedule(target.id, value);
    },
    [copy, setSensitivities, sensitivityWrites],
  );

  const updateKeyName = useCallback(
    (name: string) => {
      const km = copy.current();
      const { layer: li, key } = selectedRef.current;
      const target = km?.layers[li];
      if (!target || key === undefined) return;
      const oldName = target.keyNames.find((k) => k.keyPosition === key)?.name ?? "";
      void submit(keyNameEdit(editCtx, { layerId: target.id, keyPosition: key, oldName }, name));
    },
    [copy, submit, editCtx],
  );

  const setZoom = (z: LayoutZoom) => {
    setZoomState(z);
    try {
      pageStorage()?.setItem(ZOOM_STORAGE_KEY, serializeLayoutZoom(z));
    } catch {
      // A refused write keeps the zoom for this session only.
    }
  };

  const icons = useMemo(
    () => (keymap?.layers ?? []).map((l) => readLayerIcons(pageStorage(), props.deviceSerial, l)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [keymap, props.deviceSerial, iconVersion],
  );

  const layerNames = useMemo<KeymapLayers>(
    () => ({
      layers: (keymap?.layers ?? []).map((l) => ({ id: l.id, name: l.name })),
      presets: harnessPresets.map((p) => ({ id: p.id, name: p.name, harness: p.harness, tags: p.tags })),
    }),
    [keymap, harnessPresets],
  );

  const behaviorsRef = useRef(behaviors);
  behaviorsRef.current = behaviors;
  const toastRef = useRef(props.onToast);
  toastRef.current = props.onToast;
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  const applyPreset = useCallback(
    async (preset: LayerPreset) => {
      const result = await applyPresetLayer(preset, {
        ops: layerCtx,
        behaviors: () => behaviorsRef.current,
        submit,
        storeIcons: (layerId, list) => {
          writeLayerIcons(pageStorage(), deviceSerialRef.current, layerId, list);
          setIconVersion((n) => n + 1);
        },
      });
      if (result.ok) {
        // The new row glows; the highlight ends 2.6 s later unless another layer took it meanwhile.
        setHighlightedLayerId(result.layerId);
        clearTimeout(highlightTimer.current);
        highlightTimer.current = setTimeout(
          () => setHighlightedLayerId((id) => (id === result.layerId ? undefined : id)),
          2600,
        );
      }
      return result;
    },
    [layerCtx, submit],
  );

  const copyShareCode = useCallback(
    async (code: string) => {
      try {
        await writeClipboardText(code);
        toastRef.current?.(t("shareCodeCopied"), "success");
        return true;
      } catch {
        return false;
      }
    },
    [t],
  );

  const exportLayerShareCode = useCallback(
    async (index: number) => {
      const l = copy.current()?.layers[index];
      if (!l) return;
      const shared = layerShareCode(
        l,
        behaviorsRef.current,
        readLayerIcons(pageStorage(), deviceSerialRef.current, l) ?? [],
      );
      if (!shared) {
        toastRef.current?.(t("shareCodeEmpty"), "info");
        return;
      }
      if (shared.tooLong) toastRef.current?.(t("shareCodeTooLong"), "info");
      if (!(await copyShareCode(shared.code))) setManualShareCode(shared.code);
    },
    [copy, copyShareCode, t],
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

  return (
    <main className="dv-editor">
      <aside className="dv-editor__sidebar">
        <KeymapLayersContext.Provider value={layerNames}>{props.sidebarTop}</KeymapLayersContext.Provider>
        <LayerPicker
          layers={keymap.layers.map((l) => ({ id: l.id, name: l.name }))}
          selectedIndex={selectedLayer}
          canAdd={keymap.availableLayers > 0}
          canRemove={keymap.layers.length > 1 && selectedLayerId !== MAIN_LAYER_ID}
          onLayerClicked={selectLayer}
          onLayerMoved={(from, to) => {
            if (from === 0 || to === 0) return;
            void submit(moveLayerEdit(layerCtx, from, to));
          }}
          onAddClicked={() => void submit(addLayerEdit(layerCtx))}
          onRemoveClicked={() => {
            const id = copy.current()?.layers[selectedRef.current.layer]?.id;
            if (id === undefined) return;
            void submit(removeLayerEdit(layerCtx, { index: selectedRef.current.layer, layerId: id }));
          }}
          onLayerNameChanged={(id, oldName, newName) => {
            if (id === MAIN_LAYER_ID) return;
            void submit(renameLayerEdit(layerCtx, id, oldName, newName));
          }}
          icons={icons}
          onLayerIconsChanged={(index, platforms: Platform[]) => {
            const l = copy.current()?.layers[index];
            if (!l) return;
            writeLayerIcons(pageStorage(), props.deviceSerial, l.id, platforms);
            setIconVersion((n) => n + 1);
          }}
          maxLayerNameLength={keymap.maxLayerNameLength}
          availableLayers={keymap.availableLayers}
          onShareClicked={(index) => void exportLayerShareCode(index)}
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
        <div key={fade} className="dv-editor__board dv-fade-in">
          <Keymap
            layouts={layouts}
            keymap={keymap}
            zoom={zoom}
            selectedLayerIndex={selectedLayer}
            selectedKeyPosition={selectedKey}
            knobPositions={knobPositions(keymap)}
            onKeyPositionClicked={setSelectedKey}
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
          onBindingChange={updateBinding}
          onKeyNameChange={updateKeyName}
          onSensorBindingChange={updateSensorBinding}
          firstSeen={(s) => firstSeen.current.get(`${selectedLayer}:${s}`)}
          sensitivity={sensitivities?.[layer.id] || SENSITIVITY_MIN}
          onSensitivityChange={changeSensitivity}
          sensitivityFailed={sensitivityFailed}
        />
      )}
      {behaviors.size > 0 && (
        <PresetRailHost
          availableLayers={keymap.availableLayers ?? 0}
          onApply={applyPreset}
          onSaveAndRetry={props.onSave}
          onDiscardAndRetry={async () => (await props.onDiscard()) === true}
          indexUrl={props.presetIndexUrl}
        />
      )}
      {manualShareCode !== null && (
        <ManualCopyDialog
          code={manualShareCode}
          onCopy={() => void copyShareCode(manualShareCode)}
          onClose={() => setManualShareCode(null)}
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
