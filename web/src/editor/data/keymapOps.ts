// The three single edits of a key: its binding, a knob's sensor binding and its name. Each
// factory returns an edit operation for the edit runner; running it writes to the keyboard,
// patches the copy once the keyboard said OK, and returns the undo. The value an undo restores is
// the one the copy held when the edit ran, so edits that waited in the queue behind each other
// undo one by one. A write left unanswered is settled by reading back what the keyboard holds.
import type { EditOperation } from "../undo/EditRunner";
import { sameBinding, type BehaviorBinding, type Keymap, type Layer } from "../types";
import type { KeymapDevice } from "./device";
import { NotConnected } from "./device";
import { patchLayer, type KeymapCopy } from "./keymapCopy";
import { KeyboardRefusal } from "../undo/editErrors";
import { writeOrReadBack } from "../undo/unknownOutcome";

const OK = 0;

export interface EditContext {
  device: () => KeymapDevice | null;
  copy: KeymapCopy;
  /** Reads the keymap into the copy. */
  reload: () => Promise<Keymap>;
  /** Reads the keymap and the unsaved flag back from the keyboard into the page; gives the keymap. */
  readBack: () => Promise<Keymap>;
}

export const connected = (ctx: { device: () => KeymapDevice | null }): KeymapDevice => {
  const device = ctx.device();
  if (!device) throw new NotConnected();
  return device;
};

export const layerIn = (keymap: Keymap | undefined, layerId: number): Layer | undefined =>
  keymap?.layers.find((l) => l.id === layerId);

/** The layer as the copy holds it now; an edit of a layer that is gone is not sent. */
function heldLayer(ctx: EditContext, layerId: number): Layer {
  const layer = layerIn(ctx.copy.current(), layerId);
  if (!layer) throw new Error(`Layer ${layerId} is gone`);
  return layer;
}

const plain = (b: BehaviorBinding): BehaviorBinding => ({
  behaviorId: b.behaviorId,
  param1: (b.param1 ?? 0) >>> 0,
  param2: (b.param2 ?? 0) >>> 0,
});

const nameAt = (layer: Layer | undefined, keyPosition: number): string | undefined =>
  layer && (layer.keyNames.find((k) => k.keyPosition === keyPosition)?.name ?? "");

/** Where a layer holds one binding: `get` reads it, `put` sets it. */
interface BindingSlot {
  get: (layer: Layer) => BehaviorBinding | undefined;
  put: (layer: Layer, binding: BehaviorBinding) => void;
}

/** Writes one binding of a layer through `send`, patching the copy on OK and reading back when unanswered. */
function bindingWriter(
  ctx: EditContext,
  layerId: number,
  slot: BindingSlot,
  send: (device: KeymapDevice, binding: BehaviorBinding) => Promise<number>,
) {
  return (value: BehaviorBinding, failure: string) => {
    const wanted = plain(value);
    return writeOrReadBack(
      async () => {
        const code = await send(connected(ctx), wanted);
        // A refused undo is reported (and stays undoable) rather than counted as done.
        if (code !== OK) throw new KeyboardRefusal(`${failure} (${code})`);
        patchLayer(ctx.copy, layerId, (layer) => slot.put(layer, wanted));
      },
      async () => {
        const layer = layerIn(await ctx.readBack(), layerId);
        return layer !== undefined && sameBinding(slot.get(layer), wanted);
      },
    );
  };
}

export function bindingEdit(
  ctx: EditContext,
  at: { layerId: number; keyPosition: number },
  binding: BehaviorBinding,
): EditOperation {
  const slot: BindingSlot = {
    get: (layer) => layer.bindings[at.keyPosition],
    put: (layer, b) => void (layer.bindings[at.keyPosition] = b),
  };
  const write = bindingWriter(ctx, at.layerId, slot, (d, b) => d.setLayerBinding(at.layerId, at.keyPosition, b));
  return async () => {
    const old = slot.get(heldLayer(ctx, at.layerId))!;
    await write(binding, "Failed to set binding");
    return () => write(old, "Failed to undo binding");
  };
}

export function sensorBindingEdit(
  ctx: EditContext,
  at: { layerId: number; sensorIndex: number },
  binding: BehaviorBinding,
): EditOperation {
  const slot: BindingSlot = {
    get: (layer) => layer.sensorBindings?.[at.sensorIndex],
    put: (layer, b) => void ((layer.sensorBindings ??= [])[at.sensorIndex] = b),
  };
  const write = bindingWriter(ctx, at.layerId, slot, (d, b) => d.setLayerSensorBinding(at.layerId, at.sensorIndex, b));
  return async () => {
    const old = slot.get(heldLayer(ctx, at.layerId));
    await write(binding, "Failed to set sensor binding");
    return async () => {
      if (!old) {
        // The layer had no binding here; the keyboard's own default is only known by reading it back.
        await ctx.reload();
        return;
      }
      await write(old, "Failed to undo sensor binding");
    };
  };
}

export function keyNameEdit(
  ctx: EditContext,
  at: { layerId: number; keyPosition: number },
  name: string,
): EditOperation {
  const write = (value: string) =>
    writeOrReadBack(
      async () => {
        const code = await connected(ctx).setLayerKeyName(at.layerId, at.keyPosition, value);
        if (code !== OK) {
          // Read back what the key holds after the refusal, so the name field shows that, not the typed text.
          await ctx
            .reload()
            .catch((error) => console.warn("Reading the keymap after a refused key name failed", error));
          throw new KeyboardRefusal(`Failed to set key name: ${code}`);
        }
        patchLayer(ctx.copy, at.layerId, (layer) => {
          const entry = layer.keyNames.find((k) => k.keyPosition === at.keyPosition);
          if (entry) entry.name = value;
          else layer.keyNames.push({ keyPosition: at.keyPosition, name: value });
        });
      },
      async () => nameAt(layerIn(await ctx.readBack(), at.layerId), at.keyPosition) === value,
    );
  return async () => {
    const old = nameAt(heldLayer(ctx, at.layerId), at.keyPosition) ?? "";
    await write(name);
    return () => write(old);
  };
}
