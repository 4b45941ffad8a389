import { useCallback, useMemo } from "react";
import { useLatest } from "../../../app/ui/useLatest";
import { NotConnected, type KeymapDevice } from "../../data/device";
import { KeymapReloader, type KeymapCopy } from "../../data/keymapCopy";
import { bindingEdit, keyNameEdit, sensorBindingEdit, type EditContext } from "../../data/keymapOps";
import {
  MAIN_LAYER_ID,
  addLayerEdit,
  moveLayerEdit,
  removeLayerEdit,
  renameLayerEdit,
  type LayerOpsContext,
} from "../../layers/layerOps";
import type { BehaviorBinding } from "../../types";
import { useUndoRedoContext } from "../../undo/useUndoRedo";

export interface Selection {
  readonly current: { layer: number; key: number | undefined };
}

/**
 * The edits of the chosen layer and key, each submitted to the undo history. They read the keymap
 * copy and the selection when they run, so a change that lands before React renders is not lost.
 */
export function useKeymapEdits(
  device: KeymapDevice | null,
  copy: KeymapCopy,
  selection: Selection,
  selectLayer: (index: number) => void,
  clearKey: () => void,
  recheckUnsaved: () => Promise<void>,
) {
  const { submit } = useUndoRedoContext();
  const latestDevice = useLatest(device);
  const latestRecheck = useLatest(recheckUnsaved);
  const reloader = useMemo(
    () =>
      new KeymapReloader(() => {
        const d = latestDevice.current;
        if (!d) return Promise.reject(new NotConnected());
        return d.getKeymap();
      }, copy),
    [copy, latestDevice],
  );
  const editCtx: EditContext = useMemo(
    () => ({
      device: () => latestDevice.current,
      copy,
      reload: () => reloader.reload(),
      readBack: async () => {
        const keymap = await reloader.reload();
        await latestRecheck.current().catch((error) => console.warn("Reading the unsaved flag back failed", error));
        return keymap;
      },
    }),
    [copy, reloader, latestDevice, latestRecheck],
  );
  const layerCtx: LayerOpsContext = useMemo(
    () => ({
      ...editCtx,
      selectLayer,
      clearKey,
      selectedLayerId: () => copy.current()?.layers[selection.current.layer]?.id,
    }),
    [editCtx, selectLayer, clearKey, copy, selection],
  );
  const selectedLayer = useCallback(() => copy.current()?.layers[selection.current.layer], [copy, selection]);

  /** Settles once the keyboard answered (or the edit was dropped). */
  const updateBinding = useCallback(
    (binding: BehaviorBinding) => {
      const target = selectedLayer();
      const { key } = selection.current;
      if (!target || key === undefined) {
        console.warn("No key selected for the binding change");
        return Promise.resolve();
      }
      return submit(bindingEdit(editCtx, { layerId: target.id, keyPosition: key }, binding));
    },
    [selectedLayer, selection, submit, editCtx],
  );

  const updateSensorBinding = useCallback(
    (sensorIndex: number, binding: BehaviorBinding) => {
      const target = selectedLayer();
      if (!target) return Promise.resolve();
      return submit(sensorBindingEdit(editCtx, { layerId: target.id, sensorIndex }, binding));
    },
    [selectedLayer, submit, editCtx],
  );

  const updateKeyName = useCallback(
    (name: string) => {
      const target = selectedLayer();
      const { key } = selection.current;
      if (!target || key === undefined) return Promise.resolve();
      return submit(keyNameEdit(editCtx, { layerId: target.id, keyPosition: key }, name));
    },
    [selectedLayer, selection, submit, editCtx],
  );

  const moveLayer = useCallback(
    (from: number, to: number) => {
      // The main layer stays first.
      if (from === 0 || to === 0) return;
      void submit(moveLayerEdit(layerCtx, from, to));
    },
    [layerCtx, submit],
  );
  const addLayer = useCallback(() => void submit(addLayerEdit(layerCtx)), [layerCtx, submit]);
  const removeSelectedLayer = useCallback(() => {
    const id = selectedLayer()?.id;
    if (id === undefined) return;
    void submit(removeLayerEdit(layerCtx, { index: selection.current.layer, layerId: id }));
  }, [selectedLayer, selection, layerCtx, submit]);
  const renameLayer = useCallback(
    (id: number, oldName: string, newName: string) => {
      if (id === MAIN_LAYER_ID) return;
      void submit(renameLayerEdit(layerCtx, id, oldName, newName));
    },
    [layerCtx, submit],
  );

  return {
    submit,
    layerCtx,
    selectedLayer,
    updateBinding,
    updateSensorBinding,
    updateKeyName,
    moveLayer,
    addLayer,
    removeSelectedLayer,
    renameLayer,
  };
}
