// What the backup and the bootloader key binding ask of the keyboard: one request at a time through
// the RPC client, and the behaviours known by their node names.
import { call_rpc, type RpcConnectionHandle } from "../../rpc/client";
import type { RequestInit, RequestResponse } from "../../rpc/messages";
import { toBehaviorNode } from "../../editor/behaviors/names";

/** One keyboard request (a `Request` without its id) and its whole answer. */
export type KeyboardCall = (request: RequestInit) => Promise<RequestResponse>;

export const keyboardCall =
  (conn: RpcConnectionHandle): KeyboardCall =>
  (request) =>
    call_rpc(conn, request);

/** Behaviour id → node name, for every listed behaviour and for the extra ids that still answer. */
export async function behaviorMap(call: KeyboardCall, extraIds: Iterable<number> = []): Promise<Map<number, string>> {
  const listed = (await call({ behaviors: { listAllBehaviors: true } })).behaviors?.listAllBehaviors?.behaviors ?? [];
  if (listed.length === 0) throw new Error("Could not read keyboard behaviors");
  const map = new Map<number, string>();
  const read = async (id: number) => {
    const details = (await call({ behaviors: { getBehaviorDetails: { behaviorId: id } } })).behaviors
      ?.getBehaviorDetails;
    const name = details?.identifier || details?.displayName;
    if (details && name) map.set(details.id, toBehaviorNode(name));
  };
  for (const id of listed) await read(id);
  for (const id of new Set(extraIds)) {
    if (listed.includes(id)) continue;
    await read(id).catch(() => {});
  }
  if (map.size === 0) throw new Error("Could not read keyboard behavior details");
  return map;
}

export async function hasUnsavedChanges(call: KeyboardCall): Promise<boolean> {
  return (await call({ keymap: { checkUnsavedChanges: true } })).keymap?.checkUnsavedChanges === true;
}

export async function readKeymap(call: KeyboardCall) {
  return (await call({ keymap: { getKeymap: true } })).keymap?.getKeymap;
}

export async function readMacros(call: KeyboardCall) {
  return (await call({ macro: { getMacros: true } })).macro?.getMacros;
}
