// The editor's device interface over the keyboard RPC. Replies are turned into the editor's plain
// types here, so nothing else in the editor depends on the generated messages.
import { call_rpc, type RpcConnectionHandle } from "../../rpc/client";
import { emitter } from "../../rpc/bus";
import type { RequestInit, RequestResponse } from "../../rpc/messages";
import type * as km from "../../gen/keymap_pb";
import type * as bh from "../../gen/behaviors_pb";
import type { BehaviorBinding, BehaviorDetails, Keymap, Layer, PhysicalLayouts, ValueDescription } from "../types";
import type { KeymapDevice, Outcome } from "./device";

export const UNSAVED_CHANGES_EVENT = "rpc_notification.keymap.unsavedChangesStatusChanged";

function need<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new Error(`The keyboard's reply lacks ${what}`);
  return value;
}

const binding = (b: km.BehaviorBinding | undefined): BehaviorBinding => ({
  behaviorId: b?.behaviorId ?? 0,
  param1: (b?.param1 ?? 0) >>> 0,
  param2: (b?.param2 ?? 0) >>> 0,
});

export const layerFromMessage = (l: km.Layer): Layer => ({
  id: l.id,
  name: l.name,
  bindings: l.bindings.map(binding),
  keyNames: l.keyNames.map((k) => ({ keyPosition: k.keyPosition, name: k.name })),
  sensorBindings: l.sensorBindings.map(binding),
  deviceIcon: l.deviceIcon,
});

export const keymapFromMessage = (m: km.Keymap): Keymap => ({
  layers: m.layers.map(layerFromMessage),
  availableLayers: m.availableLayers,
  maxLayerNameLength: m.maxLayerNameLength,
  sensorCount: m.sensorCount,
  sensorPositions: [...m.sensorPositions],
});

const layoutsFromMessage = (m: km.PhysicalLayouts): PhysicalLayouts => ({
  activeLayoutIndex: m.activeLayoutIndex ?? 0,
  layouts: m.layouts.map((l) => ({
    name: l.name,
    keys: l.keys.map((k) => ({ width: k.width, height: k.height, x: k.x, y: k.y, r: k.r, rx: k.rx, ry: k.ry })),
  })),
});

function description(d: bh.BehaviorParameterValueDescription): ValueDescription | undefined {
  if (d.nil) return { name: d.name, nil: true };
  if (d.constant !== undefined) return { name: d.name, constant: d.constant };
  if (d.range) return { name: d.name, range: { min: d.range.min, max: d.range.max } };
  if (d.hidUsage)
    return { name: d.name, hidUsage: { keyboardMax: d.hidUsage.keyboardMax, consumerMax: d.hidUsage.consumerMax } };
  if (d.layerId) return { name: d.name, layerId: true };
  return undefined;
}

const descriptions = (list: bh.BehaviorParameterValueDescription[]): ValueDescription[] =>
  list.map(description).filter((d): d is ValueDescription => d !== undefined);

const outcome = <T, U>(reply: { ok?: T; err?: number } | undefined, map: (ok: T) => U, what: string): Outcome<U> => {
  const r = need(reply, what);
  return r.ok !== undefined ? { ok: map(r.ok) } : { err: r.err ?? 0 };
};

export function rpcKeymapDevice(conn: RpcConnectionHandle): KeymapDevice {
  const call = (request: RequestInit, timeoutMs?: number): Promise<RequestResponse> =>
    call_rpc(conn, request, timeoutMs === undefined ? undefined : { timeoutMs });
  const keymap = async (request: RequestInit["keymap"]) =>
    need((await call({ keymap: request })).keymap, "the keymap group");
  const macro = async (request: RequestInit["macro"]) =>
    need((await call({ macro: request })).macro, "the macro group");

  return {
    async getKeymap() {
      return keymapFromMessage(need((await keymap({ getKeymap: true })).getKeymap, "getKeymap"));
    },
    async getPhysicalLayouts() {
      return layoutsFromMessage(
        need((await keymap({ getPhysicalLayouts: true })).getPhysicalLayouts, "getPhysicalLayouts"),
      );
    },
    async setActivePhysicalLayout(index) {
      return outcome(
        (await keymap({ setActivePhysicalLayout: index })).setActivePhysicalLayout,
        keymapFromMessage,
        "setActivePhysicalLayout",
      );
    },
    async listAllBehaviors() {
      const reply = need(
        (await call({ behaviors: { listAllBehaviors: true } })).behaviors?.listAllBehaviors,
        "listAllBehaviors",
      );
      return [...reply.behaviors];
    },
    async getBehaviorDetails(behaviorId) {
      const d = need(
        (await call({ behaviors: { getBehaviorDetails: { behaviorId } } })).behaviors?.getBehaviorDetails,
        "getBehaviorDetails",
      );
      const details: BehaviorDetails = {
        id: d.id,
        displayName: d.displayName,
        identifier: d.identifier,
        metadata: d.metadata.map((set) => ({ param1: descriptions(set.param1), param2: descriptions(set.param2) })),
      };
      return details;
    },
    async setLayerBinding(layerId, keyPosition, b) {
      return need(
        (await keymap({ setLayerBinding: { layerId, keyPosition, binding: b } })).setLayerBinding,
        "setLayerBinding",
      );
    },
    async setLayerSensorBinding(layerId, sensorPosition, b) {
      return need(
        (await keymap({ setLayerSensorBinding: { layerId, sensorPosition, binding: b } })).setLayerSensorBinding,
        "setLayerSensorBinding",
      );
    },
    async setLayerKeyName(layerId, keyPosition, name) {
      return need(
        (await keymap({ setLayerKeyName: { layerId, keyPosition, name } })).setLayerKeyName,
        "setLayerKeyName",
      );
    },
    async setLayerProps(layerId, name, deviceIcon) {
      return need((await keymap({ setLayerProps: { layerId, name, deviceIcon } })).setLayerProps, "setLayerProps");
    },
    async addLayer() {
      return outcome(
        (await keymap({ addLayer: {} })).addLayer,
        (ok: km.AddLayerResponseDetails) => ({
          index: ok.index,
          layer: layerFromMessage(need(ok.layer, "the new layer")),
        }),
        "addLayer",
      );
    },
    async removeLayer(layerIndex) {
      return outcome((await keymap({ removeLayer: { layerIndex } })).removeLayer, () => true as const, "removeLayer");
    },
    async restoreLayer(layerId, atIndex) {
      return outcome(
        (await keymap({ restoreLayer: { layerId, atIndex } })).restoreLayer,
        layerFromMessage,
        "restoreLayer",
      );
    },
    async moveLayer(startIndex, destIndex) {
      return outcome(
        (await keymap({ moveLayer: { startIndex, destIndex } })).moveLayer,
        keymapFromMessage,
        "moveLayer",
      );
    },
    async checkUnsavedChanges() {
      return need((await keymap({ checkUnsavedChanges: true })).checkUnsavedChanges, "checkUnsavedChanges");
    },
    async saveChanges() {
      const reply = (await keymap({ saveChanges: true })).saveChanges;
      if (!reply) return { hasSaveChanges: false };
      return reply.err !== undefined && reply.ok === undefined
        ? { hasSaveChanges: true, errorCode: reply.err }
        : { hasSaveChanges: true };
    },
    async discardChanges() {
      return (await keymap({ discardChanges: true })).discardChanges === true;
    },
    async resetSettings(timeoutMs) {
      return (await call({ core: { resetSettings: true } }, timeoutMs)).core?.resetSettings === true;
    },
    async getKnobSensitivity() {
      return [
        ...(need((await keymap({ getKnobSensitivity: {} })).getKnobSensitivity, "getKnobSensitivity").sensitivities ??
          []),
      ];
    },
    async setKnobSensitivity(layerId, sensitivity) {
      return need(
        (await keymap({ setKnobSensitivity: { layerId, sensitivity } })).setKnobSensitivity,
        "setKnobSensitivity",
      );
    },
    async getMacros() {
      return need((await macro({ getMacros: true })).getMacros, "getMacros");
    },
    async setMacro(id, name, steps) {
      return need((await macro({ setMacro: { id, name, steps } })).setMacro, "setMacro");
    },
    async deleteMacro(id) {
      return need((await macro({ deleteMacro: id })).deleteMacro, "deleteMacro");
    },
    onUnsavedChanges(handler) {
      const listener = (value: unknown) => handler(value === true);
      emitter.on(UNSAVED_CHANGES_EVENT, listener);
      return () => void emitter.off(UNSAVED_CHANGES_EVENT, listener);
    },
  };
}
