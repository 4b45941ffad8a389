// The three single edits of a key: its binding, a knob's sensor binding and its name. Each
// factory returns an edit operation for the edit runner; running it writes to the keyboard,
// patches the copy once the keyboard said OK, and returns the undo.
import type { EditOperation } from "../undo/EditRunner";
import type { BehaviorBinding } from "../types";
import type { KeymapDevice } from "./device";
import { NOT_CONNECTED } from "./device";
import { patchLayer, type KeymapCopy } from "./keymapCopy";
import { KeyboardRefusal } from "../undo/editErrors";

const OK = 0;

export interface EditContext {
  device: () => KeymapDevice | null;
  copy: KeymapCopy;
  reload: () => Promise<unknown>;
}

const connected = (ctx: EditContext): KeymapDevice => {
  const device = ctx.device();
  if (!device) throw new Error(NOT_CONNECTED);
  return device;
};

const plain = (b: BehaviorBinding): BehaviorBinding => ({
  behaviorId: b.behaviorId,
  param1: (b.param1 ?? 0) >>> 0,
  param2: (b.param2 ?? 0) >>> 0,
});

export function bindingEdit(
  ctx: EditContext,
  at: { layerId: number; keyPosition: number; oldBinding: BehaviorBinding },
  binding: BehaviorBinding,
): EditOperation {
  const write = async (value: BehaviorBinding, failure: string) => {
    const code = await connected(ctx).setLayerBinding(at.layerId, at.keyPosition, plain(value));
    if (code !== OK) throw new KeyboardRefusal(`${failure} (${code})`);
    patchLayer(ctx.copy, at.layerId, (layer) => {
      layer.bindings[at.keyPosition] = plain(value);
    });
  };
  return async () => {
    await write(binding, "Failed to set binding");
    return () => write(at.oldBinding, "Failed to undo binding");
  };
}

export function sensorBindingEdit(
  ctx: EditContext,
  at: { layerId: number; sensorIndex: number; oldBinding?: BehaviorBinding },
  binding: BehaviorBinding,
): EditOperation {
  const patch = (value: BehaviorBinding) =>
    patchLayer(ctx.copy, at.layerId, (layer) => {
      layer.sensorBindings ??= [];
      layer.sensorBindings[at.sensorIndex] = plain(value);
    });
  return async () => {
    const code = await connected(ctx).setLayerSensorBinding(at.layerId, at.sensorIndex, plain(binding));
    if (code !== OK) throw new KeyboardRefusal(`Failed to set sensor binding (${code})`);
    patch(binding);
    return async () => {
      if (!at.oldBinding) {
        // The layer had no binding here; the keyboard's own default is only known by reading it back.
        await ctx.reload();
        return;
      }
      // A refused undo is reported (and stays undoable) rather than counted as done.
      const undoCode = await connected(ctx).setLayerSensorBinding(at.layerId, at.sensorIndex, plain(at.oldBinding));
      if (undoCode !== OK) throw new KeyboardRefusal(`Failed to undo sensor binding (${undoCode})`);
      patch(at.oldBinding);
    };
  };
}

export function keyNameEdit(
  ctx: EditContext,
  at: { layerId: number; keyPosition: number; oldName: string },
  name: string,
): EditOperation {
  const write = async (value: string) => {
    const code = await connected(ctx).setLayerKeyName(at.layerId, at.keyPosition, value);
    if (code !== OK) {
      // Read back what the key holds after the refusal, so the name field shows that, not the typed text.
      await ctx.reload().catch((error) => console.warn("Reading the keymap after a refused key name failed", error));
      throw new KeyboardRefusal(`Failed to set key name: ${code}`);
    }
    patchLayer(ctx.copy, at.layerId, (layer) => {
      const entry = layer.keyNames.find((k) => k.keyPosition === at.keyPosition);
      if (entry) entry.name = value;
      else layer.keyNames.push({ keyPosition: at.keyPosition, name: value });
    });
  };
  return async () => {
    await write(name);
    return () => write(at.oldName);
  };
}
