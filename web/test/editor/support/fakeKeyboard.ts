// A small model of the keyboard's firmware behind the editor's device interface: a working and a
// saved keymap, stable layer ids, a stash of removed layers, and refusals on demand.
import type { KeymapDevice, Outcome } from "../../../src/editor/data/device";
import { RpcTimeoutError } from "../../../src/rpc/errors";
import type { WireMacros, WireStep } from "../../../src/editor/macros/model";
import type { BehaviorBinding, BehaviorDetails, Keymap, Layer, PhysicalLayouts } from "../../../src/editor/types";

const clone = <T>(v: T): T => structuredClone(v);

export function makeLayer(id: number, keys: number, name = `L${id}`): Layer {
  return {
    id,
    name,
    bindings: Array.from({ length: keys }, (_, i) => ({ behaviorId: 1, param1: 0x070004 + i, param2: 0 })),
    keyNames: [],
    sensorBindings: [],
    deviceIcon: 1,
  };
}

export class FakeKeyboard implements KeymapDevice {
  working: Keymap;
  saved: Keymap;
  stash = new Map<number, Layer>();
  capacity: number;
  nextId: number;
  /** Names of calls, in order. */
  calls: string[] = [];
  /** Replies refused with this code, by call name, counted down. */
  refuse = new Map<string, { code: number; times: number }>();
  behaviors: BehaviorDetails[] = [];
  /** How long a keymap read takes, as over a real link. */
  readDelayMs = 0;
  /** Knob sensitivity by layer id. */
  sensitivities: number[] = [];
  macros: WireMacros = { maxMacros: 8, maxSteps: 16, maxNameLength: 16, maxTextLength: 64, macros: [] };
  private listeners = new Set<(u: boolean) => void>();

  constructor(layers: number, keys: number, capacity = 8) {
    const list = Array.from({ length: layers }, (_, i) => makeLayer(i, keys));
    this.working = {
      layers: list,
      availableLayers: capacity - layers,
      maxLayerNameLength: 20,
      sensorCount: 1,
      sensorPositions: [0],
    };
    this.saved = clone(this.working);
    this.capacity = capacity;
    this.nextId = layers;
  }

  /**
   * The next call of `method` is never answered: it times out after the keyboard applied it (`landed`)
   * or before it arrived.
   */
  loseAnswer(
    method:
      | "setLayerBinding"
      | "setLayerSensorBinding"
      | "setLayerKeyName"
      | "setLayerProps"
      | "addLayer"
      | "removeLayer"
      | "restoreLayer"
      | "moveLayer"
      | "setKnobSensitivity"
      | "setMacro"
      | "deleteMacro",
    landed: boolean,
  ): void {
    const original = this[method] as (...args: unknown[]) => Promise<unknown>;
    (this as Record<string, unknown>)[method] = async (...args: unknown[]) => {
      delete (this as Record<string, unknown>)[method];
      if (landed) await original.apply(this, args);
      else this.calls.push(method);
      throw new RpcTimeoutError("RPC timeout");
    };
  }

  private refused(name: string): number | undefined {
    this.calls.push(name);
    const r = this.refuse.get(name);
    if (!r || r.times <= 0) return undefined;
    r.times--;
    return r.code;
  }

  private changed() {
    this.working.availableLayers = this.capacity - this.working.layers.length;
    this.listeners.forEach((l) => l(this.unsaved()));
  }

  unsaved(): boolean {
    return JSON.stringify(this.working) !== JSON.stringify(this.saved);
  }

  private layer(id: number): Layer | undefined {
    return this.working.layers.find((l) => l.id === id);
  }

  async getKeymap(): Promise<Keymap> {
    if (this.refused("getKeymap") !== undefined) throw new Error("read failed");
    const keymap = clone(this.working);
    if (this.readDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.readDelayMs));
    return keymap;
  }
  async getPhysicalLayouts(): Promise<PhysicalLayouts> {
    this.calls.push("getPhysicalLayouts");
    return { activeLayoutIndex: 0, layouts: [] };
  }
  async setActivePhysicalLayout(): Promise<Outcome<Keymap>> {
    return { ok: clone(this.working) };
  }
  /** While set, the behaviour list is answered only once it resolves (a slow keyboard). */
  behaviorsHeld?: Promise<void>;
  async listAllBehaviors(): Promise<number[]> {
    this.calls.push("listAllBehaviors");
    await this.behaviorsHeld;
    return this.behaviors.map((b) => b.id);
  }
  async getBehaviorDetails(id: number): Promise<BehaviorDetails> {
    const b = this.behaviors.find((x) => x.id === id);
    if (!b) throw new Error("no such behaviour");
    return clone(b);
  }
  async setLayerBinding(layerId: number, keyPosition: number, binding: BehaviorBinding): Promise<number> {
    const code = this.refused("setLayerBinding");
    if (code !== undefined) return code;
    const layer = this.layer(layerId);
    if (!layer || keyPosition < 0 || keyPosition >= layer.bindings.length) return 1;
    layer.bindings[keyPosition] = clone(binding);
    this.changed();
    return 0;
  }
  async setLayerSensorBinding(layerId: number, sensorPosition: number, binding: BehaviorBinding): Promise<number> {
    const code = this.refused("setLayerSensorBinding");
    if (code !== undefined) return code;
    const layer = this.layer(layerId);
    if (!layer) return 1;
    (layer.sensorBindings ??= [])[sensorPosition] = clone(binding);
    this.changed();
    return 0;
  }
  async setLayerKeyName(layerId: number, keyPosition: number, name: string): Promise<number> {
    const code = this.refused("setLayerKeyName");
    if (code !== undefined) return code;
    const layer = this.layer(layerId);
    if (!layer) return 2;
    const entry = layer.keyNames.find((k) => k.keyPosition === keyPosition);
    if (entry) entry.name = name;
    else layer.keyNames.push({ keyPosition, name });
    this.changed();
    return 0;
  }
  async setLayerProps(layerId: number, name: string, deviceIcon: number): Promise<number> {
    const code = this.refused("setLayerProps");
    if (code !== undefined) return code;
    const layer = this.layer(layerId);
    if (!layer) return 2;
    layer.name = name;
    layer.deviceIcon = deviceIcon;
    this.changed();
    return 0;
  }
  async addLayer(): Promise<Outcome<{ index: number; layer: Layer }>> {
    const code = this.refused("addLayer");
    if (code !== undefined) return { err: code };
    if (this.working.layers.length >= this.capacity) return { err: 2 };
    const layer = makeLayer(this.nextId++, this.working.layers[0]?.bindings.length ?? 0, "");
    this.working.layers.push(layer);
    this.changed();
    return { ok: { index: this.working.layers.length - 1, layer: clone(layer) } };
  }
  async removeLayer(layerIndex: number): Promise<Outcome<true>> {
    const code = this.refused("removeLayer");
    if (code !== undefined) return { err: code };
    if (layerIndex <= 0 || layerIndex >= this.working.layers.length) return { err: 2 };
    const [layer] = this.working.layers.splice(layerIndex, 1);
    this.stash.set(layer.id, layer);
    this.changed();
    return { ok: true };
  }
  async restoreLayer(layerId: number, atIndex: number): Promise<Outcome<Layer>> {
    const code = this.refused("restoreLayer");
    if (code !== undefined) return { err: code };
    const layer = this.stash.get(layerId);
    if (!layer) return { err: 2 };
    if (atIndex <= 0 || atIndex > this.working.layers.length) return { err: 3 };
    this.stash.delete(layerId);
    this.working.layers.splice(atIndex, 0, layer);
    this.changed();
    return { ok: clone(layer) };
  }
  async moveLayer(startIndex: number, destIndex: number): Promise<Outcome<Keymap>> {
    const code = this.refused("moveLayer");
    if (code !== undefined) return { err: code };
    const n = this.working.layers.length;
    if (startIndex <= 0 || destIndex <= 0 || startIndex >= n || destIndex >= n) return { err: 3 };
    const [layer] = this.working.layers.splice(startIndex, 1);
    this.working.layers.splice(destIndex, 0, layer);
    this.changed();
    return { ok: clone(this.working) };
  }
  async checkUnsavedChanges(): Promise<boolean> {
    this.calls.push("checkUnsavedChanges");
    return this.unsaved();
  }
  async saveChanges(): Promise<{ hasSaveChanges: boolean; errorCode?: number }> {
    const code = this.refused("saveChanges");
    if (code !== undefined) return { hasSaveChanges: true, errorCode: code };
    this.saved = clone(this.working);
    this.changed();
    return { hasSaveChanges: true };
  }
  async discardChanges(): Promise<boolean> {
    this.calls.push("discardChanges");
    this.working = clone(this.saved);
    this.changed();
    return true;
  }
  async resetSettings(): Promise<boolean> {
    this.calls.push("resetSettings");
    return true;
  }
  async getKnobSensitivity(): Promise<number[]> {
    if (this.refused("getKnobSensitivity") !== undefined) throw new Error("read failed");
    return [...this.sensitivities];
  }
  async setKnobSensitivity(layerId: number, sensitivity: number): Promise<number> {
    const code = this.refused("setKnobSensitivity");
    if (code !== undefined) return code;
    if (!this.layer(layerId)) return 1;
    this.sensitivities[layerId] = sensitivity;
    return 0;
  }
  async getMacros(): Promise<WireMacros> {
    if (this.refused("getMacros") !== undefined) throw new Error("read failed");
    return clone(this.macros);
  }
  async setMacro(id: number, name: string, steps: WireStep[]): Promise<number> {
    const code = this.refused("setMacro");
    if (code !== undefined) return code;
    this.macros.macros = [...this.macros.macros.filter((m) => m.id !== id), { id, name, steps: clone(steps) }];
    return 0;
  }
  async deleteMacro(id: number): Promise<number> {
    const code = this.refused("deleteMacro");
    if (code !== undefined) return code;
    if (!this.macros.macros.some((m) => m.id === id)) return 2;
    this.macros.macros = this.macros.macros.filter((m) => m.id !== id);
    return 0;
  }
  onUnsavedChanges(handler: (u: boolean) => void): () => void {
    this.listeners.add(handler);
    return () => this.listeners.delete(handler);
  }
}
