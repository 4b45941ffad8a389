// The four layer operations, each one undoable step of the edit runner. Layers are addressed by id
// wherever the firmware allows; where it takes an index, the index is checked against the id first.
import type { EditOperation, UndoOperation } from "../undo/EditRunner";
import type { Keymap } from "../types";
import { NOT_CONNECTED, type KeymapDevice } from "../data/device";
import { patchLayer, type KeymapCopy } from "../data/keymapCopy";
import { KeyboardRefusal } from "../undo/editErrors";

export const MAIN_LAYER_ID = 0;
const OK = 0;

export interface LayerOpsContext {
  device: () => KeymapDevice | null;
  copy: KeymapCopy;
  reload: () => Promise<Keymap>;
  selectLayer: (index: number) => void;
  clearKey: () => void;
  /** Id of the layer selected now, for a move to keep the selection on it. */
  selectedLayerId: () => number | undefined;
}

const connected = (ctx: LayerOpsContext): KeymapDevice => {
  const device = ctx.device();
  if (!device) throw new Error(NOT_CONNECTED);
  return device;
};

/** The index that holds `layerId` now, reading the keymap again when the copy does not know it. */
async function indexOfLayer(ctx: LayerOpsContext, layerId: number): Promise<number> {
  let index = ctx.copy.current()?.layers.findIndex((l) => l.id === layerId) ?? -1;
  if (index < 0) index = (await ctx.reload()).layers.findIndex((l) => l.id === layerId);
  if (index < 0) throw new Error(`Layer ${layerId} is gone`);
  if (index === 0 || layerId === MAIN_LAYER_ID) throw new Error("主控层不可删除");
  return index;
}

/** Removes the layer with `layerId`, wherever it stands now; never the main layer. */
export async function removeLayerById(ctx: LayerOpsContext, layerId: number): Promise<number> {
  const index = await indexOfLayer(ctx, layerId);
  const reply = await connected(ctx).removeLayer(index);
  if (!reply.ok) throw new KeyboardRefusal(`Failed to remove layer:${reply.err ?? "unknown"}`);
  return index;
}

async function restore(ctx: LayerOpsContext, layerId: number, atIndex: number): Promise<void> {
  const reply = await connected(ctx).restoreLayer(layerId, atIndex);
  if (!reply.ok) throw new KeyboardRefusal(`Failed to restore layer:${reply.err ?? "unknown"}`);
  await reloadAndSelect(ctx, atIndex);
}

/**
 * Selects a layer that only the next keymap read holds. Selecting before the copy has it would be
 * clamped back to the last layer the screen knows, and the next edit would land there.
 */
async function reloadAndSelect(ctx: LayerOpsContext, index: number): Promise<void> {
  await ctx.reload();
  ctx.selectLayer(index);
}

/**
 * Adds a layer. Its undo removes that layer (by id); a redo brings the same layer back with
 * `restoreLayer`, so later history entries that hold its id still find it.
 */
export function addLayerEdit(ctx: LayerOpsContext): EditOperation {
  let added: { id: number; index: number } | undefined;
  return async () => {
    if (added) {
      await restore(ctx, added.id, added.index);
    } else {
      const reply = await connected(ctx).addLayer();
      if (!reply.ok) throw new KeyboardRefusal(`Failed to add layer:${reply.err ?? "unknown"}`);
      added = { id: reply.ok.layer.id, index: reply.ok.index };
      await reloadAndSelect(ctx, reply.ok.index);
    }
    const layer = added;
    return async () => {
      await removeLayerById(ctx, layer.id);
      await ctx.reload();
    };
  };
}

export function removeLayerEdit(ctx: LayerOpsContext, at: { index: number; layerId: number }): EditOperation {
  return async () => {
    if (at.layerId === MAIN_LAYER_ID) throw new Error("主控层不可删除");
    const before = ctx.copy.current()?.layers.length ?? 0;
    const index = await removeLayerById(ctx, at.layerId);
    if (index === before - 1) ctx.selectLayer(Math.max(0, index - 1));
    ctx.clearKey();
    await ctx.reload();
    return () => restore(ctx, at.layerId, index);
  };
}

/** Renames a layer; the layer keeps the device icon the firmware holds for it. */
export function renameLayerEdit(
  ctx: LayerOpsContext,
  layerId: number,
  oldName: string,
  newName: string,
): EditOperation {
  const write = async (name: string) => {
    const layer = ctx.copy.current()?.layers.find((l) => l.id === layerId);
    const code = await connected(ctx).setLayerProps(layerId, name, layer?.deviceIcon ?? 3);
    if (code !== OK) throw new KeyboardRefusal(`Failed to change layer name:${code}`);
    patchLayer(ctx.copy, layerId, (l) => {
      l.name = name;
    });
  };
  return async () => {
    if (layerId === MAIN_LAYER_ID) throw new Error("The main layer cannot be renamed");
    await write(newName);
    return () => write(oldName);
  };
}

export function moveLayerEdit(ctx: LayerOpsContext, from: number, to: number): EditOperation {
  const move = async (start: number, dest: number): Promise<void> => {
    if (start === 0 || dest === 0) throw new Error("The main layer stays first");
    const remembered = ctx.copy.current();
    const selectedId = ctx.selectedLayerId();
    try {
      const reply = await connected(ctx).moveLayer(start, dest);
      if (!reply.ok) throw new KeyboardRefusal(`Failed to move layer:${reply.err ?? "unknown"}`);
      ctx.copy.set(reply.ok);
      const now = reply.ok.layers.findIndex((l) => l.id === selectedId);
      ctx.selectLayer(now >= 0 ? now : dest);
    } catch (error) {
      ctx.copy.set(remembered);
      throw error;
    }
  };
  return async (): Promise<UndoOperation> => {
    await move(from, to);
    return () => move(to, from);
  };
}
