// When the keyboard will not reboot into its bootloader on request, its knob key on the main layer
// temporarily carries the bootloader behaviour, so the user can press it. The binding is never saved.
import { keymap as km } from "../rpc/messages";
import { readKeymap, type KeyboardCall } from "./settings_backup/keyboard";

export const BOOT_BIND_REASON_TEXT = {
  NO_BOOTLOADER: "Bootloader behavior not found on the connected firmware.",
  NO_MAIN_LAYER: "Main layer (layer 0) not found.",
  WRITE_REJECTED: "Firmware rejected the temporary binding write.",
  VERIFY_FAILED: "Binding verification failed after write.",
  RPC_ERROR: "RPC error while binding.",
  NO_CONNECTION: "Keyboard connection unavailable.",
} as const;
export type BootBindReason = keyof typeof BOOT_BIND_REASON_TEXT;

export const BOOTLOADER_KEY_POSITION = 0;
const MAIN_LAYER_ID = 0;

export interface BootloaderBinding {
  layerId: number;
  keyPosition: number;
  previous: { behaviorId: number; param1: number; param2: number };
}

export type BindResult = { ok: true; binding: BootloaderBinding } | { ok: false; reason: BootBindReason };

export async function bindBootloaderKey(call: KeyboardCall): Promise<BindResult> {
  const fail = (reason: BootBindReason): BindResult => ({ ok: false, reason });
  try {
    const ids = (await call({ behaviors: { listAllBehaviors: true } })).behaviors?.listAllBehaviors?.behaviors ?? [];
    let bootloader: number | undefined;
    for (const id of ids) {
      const details = (await call({ behaviors: { getBehaviorDetails: { behaviorId: id } } })).behaviors
        ?.getBehaviorDetails;
      if (details?.displayName === "Bootloader") {
        bootloader = details.id;
        break;
      }
    }
    if (bootloader === undefined) return fail("NO_BOOTLOADER");
    const main = (await readKeymap(call))?.layers.find((l) => l.id === MAIN_LAYER_ID);
    if (!main) return fail("NO_MAIN_LAYER");
    const old = main.bindings[BOOTLOADER_KEY_POSITION];
    const previous = { behaviorId: old?.behaviorId ?? 0, param1: old?.param1 ?? 0, param2: old?.param2 ?? 0 };
    const written = await call({
      keymap: {
        setLayerBinding: {
          layerId: MAIN_LAYER_ID,
          keyPosition: BOOTLOADER_KEY_POSITION,
          binding: { behaviorId: bootloader, param1: 0, param2: 0 },
        },
      },
    });
    if (written.keymap?.setLayerBinding !== km.SetLayerBindingResponse.SET_LAYER_BINDING_RESP_OK)
      return fail("WRITE_REJECTED");
    const now = (await readKeymap(call))?.layers.find((l) => l.id === MAIN_LAYER_ID);
    if (now?.bindings[BOOTLOADER_KEY_POSITION]?.behaviorId !== bootloader) return fail("VERIFY_FAILED");
    return { ok: true, binding: { layerId: MAIN_LAYER_ID, keyPosition: BOOTLOADER_KEY_POSITION, previous } };
  } catch (error) {
    console.error("bindBootloaderKey failed", error);
    return fail("RPC_ERROR");
  }
}

export async function restoreBootloaderKey(call: KeyboardCall, binding: BootloaderBinding): Promise<void> {
  try {
    await call({
      keymap: {
        setLayerBinding: { layerId: binding.layerId, keyPosition: binding.keyPosition, binding: binding.previous },
      },
    });
  } catch (error) {
    console.error("restoreBootloaderKey failed", error);
  }
}
