// The editor's plain views of the keyboard's keymap messages. The RPC layer converts to and from
// the generated messages; the editor never depends on their classes.

/** One binding; parameters are unsigned 32-bit numbers and a missing one counts as 0. */
export interface BehaviorBinding {
  behaviorId: number;
  param1: number;
  param2: number;
}

export interface KeyName {
  keyPosition: number;
  name: string;
}

export interface Layer {
  id: number;
  name: string;
  bindings: BehaviorBinding[];
  keyNames: KeyName[];
  sensorBindings?: BehaviorBinding[];
  deviceIcon: number;
}

export interface Keymap {
  layers: Layer[];
  availableLayers: number;
  maxLayerNameLength: number;
  sensorCount: number;
  sensorPositions: number[];
}

export interface KeyPhysicalAttrs {
  width: number;
  height: number;
  x: number;
  y: number;
  r?: number;
  rx?: number;
  ry?: number;
}

export interface PhysicalLayout {
  name: string;
  keys: KeyPhysicalAttrs[];
}

export interface PhysicalLayouts {
  activeLayoutIndex: number;
  layouts: PhysicalLayout[];
}

export type ValueDescription =
  | { name: string; nil: true }
  | { name: string; constant: number }
  | { name: string; range: { min: number; max: number } }
  | { name: string; hidUsage: { keyboardMax: number; consumerMax: number } }
  | { name: string; layerId: true };

export interface ParameterSet {
  param1: ValueDescription[];
  param2: ValueDescription[];
}

export interface BehaviorDetails {
  id: number;
  displayName: string;
  identifier: string;
  metadata: ParameterSet[];
}

export type BehaviorMap = Map<number, BehaviorDetails>;

export const sameBinding = (a: BehaviorBinding | undefined, b: BehaviorBinding | undefined): boolean =>
  !!a && !!b && a.behaviorId === b.behaviorId && a.param1 >>> 0 === b.param1 >>> 0 && a.param2 >>> 0 === b.param2 >>> 0;
