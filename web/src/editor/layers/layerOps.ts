// The four layer operations, each one undoable step of the edit runner. Layers are addressed by id
// wherever the firmware allows; where it takes an index, the index is checked against the id first.
import type { EditOperation, UndoOperation } from "../undo/EditRunner";
import type { Keymap } from "../types";
import type { KeymapDevice } from "../data/device";
import { patchLayer, type KeymapCopy } from "../data/keymapCopy";
import { connected, layerIn } from "../data/keymapOps";
import { KeyboardRefusal } from "../undo/editErrors";
import { outcomeUnknown, writeOrReadBack } from "../undo/unknownOutcome";

export const MAIN_LAYER_ID = 0;
const OK = 0;

export interface LayerOpsContext {
  device: () => KeymapDevice | null;
  copy: KeymapCopy;
  reload: () => Promise<Keymap>;
  /** Reads the keymap and the unsaved flag back from the keyboard into the page; gives the keymap. */
  readBack: () => Promise<Keymap>;
  selectLayer: (index: number) => void;
  clearKey: () => void;
  /** Id of the layer selected now, for a move to keep the selection on it. */
  selectedLayerId: () => number | undefined;
}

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
  await writeOrReadBack(
    async () => {
      const reply = await connected(ctx).removeLayer(index);
      if (!reply.ok) throw new KeyboardRefusal(`Failed to remove layer:${reply.err ?? "unknown"}`);
    },
    async () => !layerIn(await ctx.readBack(), layerId),
  );
  return index;
}

async function restore(ctx: LayerOpsContext, layerId: number, atIndex: number): Promise<void> {
  await writeOrReadBack(
    async () => {
      const reply = await connected(ctx).restoreLayer(layerId, atIndex);
      if (!reply.ok) throw new KeyboardRefusal(`Failed to restore layer:${reply.err ?? "unknown"}`);
    },
    async () => !!layerIn(await ctx.readBack(), layerId),
  );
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
      const known = new Set(ctx.copy.current()?.layers.map((l) => l.id));
      await writeOrReadBack(
        async () => {
          const reply = await connected(ctx).addLayer();
          if (!reply.ok) throw new KeyboardRefusal(`Failed to add layer:${reply.err ?? "unknown"}`);
          added = { id: reply.ok.layer.id, index: reply.ok.index };
        },
        async () => {
          // The layer the keyboard added is the one the page did not know.
          const layers = (await ctx.readBack()).layers;
          const index = layers.findIndex((l) => !known.has(l.id));
          if (index >= 0) added = { id: layers[index].id, index };
          return index >= 0;
        },
      );
      await reloadAndSelect(ctx, added!.index);
    }
    const layer = added!;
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
  const write = (name: string) =>
    writeOrReadBack(
      async () => {
        const layer = layerIn(ctx.copy.current(), layerId);
        const code = await connected(ctx).setLayerProps(layerId, name, layer?.deviceIcon ?? 3);
        if (code !== OK) throw new KeyboardRefusal(`Failed to change layer name:${code}`);
        patchLayer(ctx.copy, layerId, (l) => {
          l.name = name;
        });
      },
      async () => layerIn(await ctx.readBack(), layerId)?.name === name,
    );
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
    const movedId = remembered?.layers[start]?.id;
    const keepSelection = (keymap: Keymap) => {
      const now = keymap.layers.findIndex((l) => l.id === selectedId);
      ctx.selectLayer(now >= 0 ? now : dest);
    };
    try {
      await writeOrReadBack(
        async () => {
          const reply = await connected(ctx).moveLayer(start, dest);
          if (!reply.ok) throw new KeyboardRefusal(`Failed to move layer:${reply.err ?? "unknown"}`);
          ctx.copy.set(reply.ok);
          keepSelection(reply.ok);
        },
        async () => {
          const keymap = await ctx.readBack();
          keepSelection(keymap);
          return movedId !== undefined && keymap.layers[dest]?.id === movedId;
        },
      );
    } catch (error) {
      // After an unanswered move the copy holds what was read back (or, when that failed, what it held).
      if (!outcomeUnknown(error)) ctx.copy.set(remembered);
      throw error;
    }
  };
  return async (): Promise<UndoOperation> => {
    await move(from, to);
    return () => move(to, from);
  };
}
