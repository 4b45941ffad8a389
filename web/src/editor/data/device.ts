// What the editor asks of the keyboard, in the editor's own plain types. The RPC adapter
// (rpcDevice.ts) implements it over the keyboard RPC; tests may use the simulated keyboard behind
// the real adapter, or a small fake.
import type { WireMacros, WireStep } from "../macros/model";
import type { BehaviorBinding, BehaviorDetails, Keymap, Layer, PhysicalLayouts } from "../types";

/** A reply of a firmware operation: `ok` holds its value, `err` the firmware's error code. */
export interface Outcome<T> {
  ok?: T;
  err?: number;
}

export interface KeymapDevice {
  getKeymap(): Promise<Keymap>;
  getPhysicalLayouts(): Promise<PhysicalLayouts>;
  setActivePhysicalLayout(index: number): Promise<Outcome<Keymap>>;
  listAllBehaviors(): Promise<number[]>;
  getBehaviorDetails(behaviorId: number): Promise<BehaviorDetails>;
  /** Each write answers with the firmware's response code; 0 is OK. */
  setLayerBinding(layerId: number, keyPosition: number, binding: BehaviorBinding): Promise<number>;
  setLayerSensorBinding(layerId: number, sensorPosition: number, binding: BehaviorBinding): Promise<number>;
  setLayerKeyName(layerId: number, keyPosition: number, name: string): Promise<number>;
  setLayerProps(layerId: number, name: string, deviceIcon: number): Promise<number>;
  addLayer(): Promise<Outcome<{ index: number; layer: Layer }>>;
  removeLayer(layerIndex: number): Promise<Outcome<true>>;
  restoreLayer(layerId: number, atIndex: number): Promise<Outcome<Layer>>;
  moveLayer(startIndex: number, destIndex: number): Promise<Outcome<Keymap>>;
  checkUnsavedChanges(): Promise<boolean>;
  /** `hasSaveChanges` false when the reply lacked the member; `errorCode` set when the firmware refused. */
  saveChanges(): Promise<{ hasSaveChanges: boolean; errorCode?: number }>;
  discardChanges(): Promise<boolean>;
  resetSettings(timeoutMs: number): Promise<boolean>;
  /** Knob sensitivity per layer id; an empty list when the keyboard sent none. */
  getKnobSensitivity(): Promise<number[]>;
  setKnobSensitivity(layerId: number, sensitivity: number): Promise<number>;
  getMacros(): Promise<WireMacros>;
  setMacro(id: number, name: string, steps: WireStep[]): Promise<number>;
  deleteMacro(id: number): Promise<number>;
  /** Calls `handler` with every unsaved-changes notification; returns the unsubscribe. */
  onUnsavedChanges(handler: (unsaved: boolean) => void): () => void;
}

export const NOT_CONNECTED = "Not connected";

/** An edit that could not be sent: there is no keyboard. */
export class NotConnected extends Error {
  constructor() {
    super(NOT_CONNECTED);
    this.name = "NotConnected";
  }
}
