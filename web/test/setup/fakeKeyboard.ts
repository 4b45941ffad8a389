// A small model of the keyboard behind `KeyboardCall`: layers with stable ids, behaviours, macros,
// knob sensitivities, unsaved changes and a factory reset; every request is recorded, and any of
// them can be made to fail or to answer with a refusal.
import type { RequestInit, RequestResponse } from "../../src/rpc/messages";
import type { KeyboardCall } from "../../src/setup/settings_backup";

export interface FakeBinding {
  behaviorId: number;
  param1: number;
  param2: number;
}
export interface FakeLayer {
  id: number;
  name: string;
  bindings: FakeBinding[];
  keyNames: { keyPosition: number; name: string }[];
  sensorBindings: FakeBinding[];
  deviceIcon: number;
}
export interface FakeMacro {
  id: number;
  name: string;
  steps: Record<string, unknown>[];
}

/** Behaviour ids as the simulator numbers them. */
export const B = {
  kp: 1,
  mo: 2,
  tog: 3,
  trans: 4,
  none: 5,
  lt: 7,
  bt: 8,
  user_macro: 10,
  enc: 12,
  enc_macro: 18,
  bootloader: 17,
};

const BEHAVIORS = [
  { id: B.kp, displayName: "Key Press", identifier: "key_press" },
  { id: B.mo, displayName: "Momentary Layer", identifier: "momentary_layer" },
  { id: B.tog, displayName: "Toggle Layer", identifier: "toggle_layer" },
  { id: B.trans, displayName: "Transparent", identifier: "transparent" },
  { id: B.none, displayName: "None", identifier: "none" },
  { id: B.lt, displayName: "Layer-Tap", identifier: "layer_tap" },
  { id: B.bt, displayName: "蓝牙", identifier: "bluetooth" },
  { id: B.user_macro, displayName: "用户宏", identifier: "user_macro" },
  { id: B.enc, displayName: "Encoder", identifier: "inc_dec_kp" },
  { id: B.bootloader, displayName: "Bootloader", identifier: "bootloader" },
  { id: B.enc_macro, displayName: "旋钮宏", identifier: "enc_macro_pair" },
];

export const KEYS = 8;
const kp = (usage: number): FakeBinding => ({ behaviorId: B.kp, param1: 0x070000 | usage, param2: 0 });
const trans = (): FakeBinding => ({ behaviorId: B.trans, param1: 0, param2: 0 });

export function layer(id: number, name: string, fill: (i: number) => FakeBinding = () => trans()): FakeLayer {
  return {
    id,
    name,
    bindings: Array.from({ length: KEYS }, (_, i) => fill(i)),
    keyNames: [],
    sensorBindings: [trans()],
    deviceIcon: 3,
  };
}

/** The three layers a keyboard has right after a settings reset. */
export const factoryLayers = (): FakeLayer[] => [
  layer(0, "Base", (i) => kp(4 + i)),
  layer(1, "Codex"),
  layer(2, "WorkBuddy"),
];

type Fault = { reject?: unknown; answer?: unknown; times: number };

const clone = <T>(v: T): T => structuredClone(v);

export class FakeKeyboard {
  layers: FakeLayer[];
  macros: FakeMacro[];
  behaviors = clone(BEHAVIORS);
  sensitivities: number[];
  unsaved = false;
  capacity = 8;
  maxLayerNameLength = 16;
  nextId: number;
  serial = new Uint8Array([0xd0, 0x4b, 0x60, 0x01]);
  version = "fw-20250101";
  /** Request names (the member of the group), in order. */
  calls: string[] = [];
  private faults = new Map<string, Fault>();
  /** Applied to every getKeymap answer, e.g. to lose a binding on read-back. */
  mangleKeymap?: (layers: FakeLayer[]) => void;

  constructor(layers: FakeLayer[] = factoryLayers(), macros: FakeMacro[] = []) {
    this.layers = clone(layers);
    this.macros = clone(macros);
    this.sensitivities = this.layers.map(() => 3);
    this.nextId = Math.max(...this.layers.map((l) => l.id)) + 1;
  }

  /** Makes the next `times` requests of this name reject with `reject`, or answer `answer` instead. */
  fault(name: string, fault: Omit<Fault, "times"> & { times?: number }): this {
    this.faults.set(name, { times: 1, ...fault });
    return this;
  }

  writes(): string[] {
    return this.calls.filter((c) => /^(set|add|move|save)/.test(c));
  }

  factoryReset(): void {
    this.layers = factoryLayers();
    this.sensitivities = [3, 3, 3];
    this.macros = [];
    this.nextId = 3;
    this.unsaved = false;
  }

  readonly call: KeyboardCall = async (request: RequestInit) => {
    const [group, body] = Object.entries(request)[0] as [string, Record<string, unknown>];
    const [name, arg] = Object.entries(body)[0] as [string, unknown];
    this.calls.push(name);
    const fault = this.faults.get(name);
    if (fault && fault.times > 0) {
      fault.times--;
      if ("reject" in fault && fault.reject !== undefined) throw fault.reject;
      return { [group]: { [name]: fault.answer } } as unknown as RequestResponse;
    }
    return { [group]: { [name]: this.answer(name, arg) } } as unknown as RequestResponse;
  };

  private layerById(id: number): FakeLayer | undefined {
    return this.layers.find((l) => l.id === id);
  }

  private answer(name: string, a: any): unknown {
    switch (name) {
      case "getDeviceInfo":
        return { name: "Fake", serialNumber: this.serial, version: this.version, batteryLevel: 90, batteryValid: true };
      case "rebootToBootloader":
        return true;
      case "listAllBehaviors":
        return { behaviors: this.behaviors.map((b) => b.id) };
      case "getBehaviorDetails": {
        const b = this.behaviors.find((x) => x.id === (a as { behaviorId: number }).behaviorId);
        if (!b) throw new Error("Meta error: 1");
        return { ...b, metadata: [] };
      }
      case "checkUnsavedChanges":
        return this.unsaved;
      case "getKeymap": {
        const layers = clone(this.layers);
        this.mangleKeymap?.(layers);
        return {
          layers,
          availableLayers: this.capacity - this.layers.length,
          maxLayerNameLength: this.maxLayerNameLength,
          sensorCount: 1,
          sensorPositions: [KEYS - 1],
        };
      }
      case "getKnobSensitivity":
        return { sensitivities: [...this.sensitivities] };
      case "setKnobSensitivity": {
        const { layerId, sensitivity } = a as { layerId: number; sensitivity: number };
        const at = this.layers.findIndex((l) => l.id === layerId);
        if (at < 0) return 1;
        this.sensitivities[at] = sensitivity;
        this.unsaved = true;
        return 0;
      }
      case "setLayerBinding":
      case "setLayerSensorBinding": {
        const r = a as { layerId: number; keyPosition?: number; sensorPosition?: number; binding: FakeBinding };
        const l = this.layerById(r.layerId);
        const list = name === "setLayerBinding" ? l?.bindings : l?.sensorBindings;
        const at = (name === "setLayerBinding" ? r.keyPosition : r.sensorPosition) ?? -1;
        if (!list || at < 0 || at >= list.length) return 1;
        if (!this.behaviors.some((b) => b.id === r.binding.behaviorId)) return 2;
        list[at] = { behaviorId: r.binding.behaviorId, param1: r.binding.param1 ?? 0, param2: r.binding.param2 ?? 0 };
        this.unsaved = true;
        return 0;
      }
      case "setLayerKeyName": {
        const { layerId, keyPosition, name: text } = a as { layerId: number; keyPosition: number; name: string };
        const l = this.layerById(layerId);
        if (!l) return 2;
        l.keyNames = l.keyNames.filter((k) => k.keyPosition !== keyPosition);
        if (text) l.keyNames.push({ keyPosition, name: text });
        this.unsaved = true;
        return 0;
      }
      case "setLayerProps": {
        const { layerId, name: text, deviceIcon } = a as { layerId: number; name: string; deviceIcon: number };
        const l = this.layerById(layerId);
        if (!l) return 2;
        l.name = text;
        l.deviceIcon = deviceIcon;
        this.unsaved = true;
        return 0;
      }
      case "addLayer": {
        if (this.layers.length >= this.capacity) return { err: 2 };
        const created = layer(this.nextId++, "");
        this.layers.push(created);
        this.sensitivities.push(3);
        this.unsaved = true;
        return { ok: { index: this.layers.length - 1, layer: clone(created) } };
      }
      case "moveLayer": {
        const { startIndex, destIndex } = a as { startIndex: number; destIndex: number };
        if (startIndex >= this.layers.length || destIndex >= this.layers.length) return { err: 2 };
        const [moved] = this.layers.splice(startIndex, 1);
        this.layers.splice(destIndex, 0, moved);
        const [s] = this.sensitivities.splice(startIndex, 1);
        this.sensitivities.splice(destIndex, 0, s);
        this.unsaved = true;
        return { ok: { layers: clone(this.layers) } };
      }
      case "saveChanges":
        this.unsaved = false;
        return { ok: true };
      case "getMacros":
        return { maxMacros: 16, maxSteps: 32, maxNameLength: 24, maxTextLength: 64, macros: clone(this.macros) };
      case "setMacro": {
        const m = a as unknown as FakeMacro;
        const found = this.macros.find((x) => x.id === m.id);
        if (found) Object.assign(found, { name: m.name, steps: m.steps });
        else this.macros.push({ id: m.id, name: m.name, steps: m.steps });
        return 0;
      }
      default:
        throw new Error(`fake keyboard: no answer for ${name}`);
    }
  }
}

/** A keyboard with the user's layers 3 (using macro 5 and a "mo" to layer 4) and 4 after the factory three. */
export function customizedKeyboard(): FakeKeyboard {
  const fn = layer(3, "Fn", (i) =>
    i === 0
      ? { behaviorId: B.user_macro, param1: 5, param2: 0 }
      : i === 1
        ? { behaviorId: B.mo, param1: 4, param2: 0 }
        : kp(0x3a + i),
  );
  fn.keyNames = [{ keyPosition: 0, name: "宏" }];
  fn.sensorBindings = [{ behaviorId: B.enc, param1: 0x0c00e9, param2: 0x0c00ea }];
  const media = layer(4, "Media", (i) => kp(0x20 + i));
  media.deviceIcon = 0;
  const kb = new FakeKeyboard(
    [...factoryLayers(), fn, media],
    [
      { id: 5, name: "Hello", steps: [{ text: { text: "hi" } }, { delay: { ms: 20 } }] },
      { id: 6, name: "Other", steps: [] },
    ],
  );
  kb.sensitivities = [3, 3, 3, 7, 9];
  return kb;
}
