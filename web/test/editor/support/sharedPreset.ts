import type { LayerPreset } from "../../../src/editor/presets/schema";

/** A layer as a share code carries it: a CJK name and label, a layer toggle and a knob binding. */
export const SHARED_LAYER: LayerPreset = {
  schema: 1,
  id: "x",
  name: "我的层",
  source: "official",
  keys: [
    { keyPosition: 0, behavior: "kp", param1: 0x82070004, param2: 0, label: "复制全部", previewOnly: false },
    { keyPosition: 6, behavior: "tog", param1: 11, param2: 0, previewOnly: false },
  ],
  sensorBindings: [{ sensorIndex: 0, behavior: "enc_key_pair", param1: 0x0c00e9, param2: 0x0c00ea }],
  sensor: "knob",
};
