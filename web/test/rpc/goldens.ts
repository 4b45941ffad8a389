// Golden wire bytes, one entry per message kind, hand-computed, with every field set where that
// catches a slip in field numbers or types.
import type { DescMessage, MessageInitShape } from "@bufbuild/protobuf";
import { RequestSchema, RequestResponseSchema, ResponseSchema } from "../../src/gen/studio_pb";
import * as core from "../../src/gen/core_pb";
import * as keymap from "../../src/gen/keymap_pb";
import * as behaviors from "../../src/gen/behaviors_pb";
import * as macro from "../../src/gen/macro_pb";

export type Golden = [string, DescMessage, MessageInitShape<DescMessage>, string];
const g = <D extends DescMessage>(name: string, desc: D, init: MessageInitShape<D>, wire: string): Golden => [
  name,
  desc,
  init as MessageInitShape<DescMessage>,
  wire,
];

export const goldens: Golden[] = [
  g("Request id 0 (not written)", RequestSchema, { core: { getDeviceInfo: true } }, "1A 02 08 01"),
  g("Request id 5", RequestSchema, { requestId: 5, core: { getDeviceInfo: true } }, "08 05 1A 02 08 01"),
  g("Request id 300 keymap", RequestSchema, { requestId: 300, keymap: { getKeymap: true } }, "08 AC 02 2A 02 08 01"),
  g("Request behaviors", RequestSchema, { behaviors: { getBehaviorDetails: { behaviorId: 7 } } }, "22 04 12 02 08 07"),
  g("Request macro", RequestSchema, { requestId: 1, macro: { getMacros: true } }, "08 01 32 02 08 01"),
  g("choice member 0 has presence", core.RequestSchema, { clearBleProfile: 0 }, "48 00"),
  g("plain 0 is not written", core.SetBleProfileNameRequestSchema, { index: 0 }, ""),
  g(
    "SetBleProfileNameRequest",
    core.RequestSchema,
    { setBleProfileName: { index: 2, name: "Mac" } },
    "42 07 08 02 12 03 4D 61 63",
  ),
  g(
    "LOCKED answer is written",
    ResponseSchema,
    { requestResponse: { requestId: 3, core: { getLockState: 0 } } },
    "0A 06 08 03 1A 02 10 00",
  ),
  g(
    "GetDeviceInfoResponse",
    core.GetDeviceInfoResponseSchema,
    { name: "K", serialNumber: Uint8Array.of(0xde, 0xad), version: "1.2", batteryLevel: 85, batteryValid: true },
    "0A 01 4B 12 02 DE AD 1A 03 31 2E 32 20 55 28 01",
  ),
  g(
    "BleProfilesResponse",
    core.BleProfilesResponseSchema,
    { activeIndex: 1, name1: "a", name2: "b", name3: "c", name4: "d", bondedMask: 5, connectedMask: 4 },
    "08 01 12 01 61 1A 01 62 22 01 63 2A 01 64 30 05 38 04",
  ),
  g("lock notification", ResponseSchema, { notification: { core: { lockStateChanged: 1 } } }, "12 04 12 02 08 01"),
  g(
    "unsaved notification",
    ResponseSchema,
    { notification: { keymap: { unsavedChangesStatusChanged: true } } },
    "12 04 2A 02 08 01",
  ),
  g("meta UNLOCK_REQUIRED", RequestResponseSchema, { requestId: 1, meta: { simpleError: 1 } }, "08 01 12 02 10 01"),
  g("meta GENERIC", RequestResponseSchema, { meta: { simpleError: 0 } }, "12 02 10 00"),
  g("meta noResponse", RequestResponseSchema, { meta: { noResponse: true } }, "12 02 08 01"),
  g("empty Keymap writes its packed field", keymap.KeymapSchema, {}, "2A 00"),
  g(
    "Keymap",
    keymap.KeymapSchema,
    { layers: [{ id: 1 }], availableLayers: 2, maxLayerNameLength: 12, sensorCount: 1, sensorPositions: [14, 300] },
    "0A 02 08 01 10 02 18 0C 20 01 2A 03 0E AC 02",
  ),
  g(
    "Layer",
    keymap.LayerSchema,
    {
      id: 2,
      name: "Fn",
      bindings: [{ behaviorId: 3, param1: 4 }],
      keyNames: [{ keyPosition: 1, name: "x" }],
      sensorBindings: [{}],
      deviceIcon: 3,
    },
    "08 02 12 02 46 6E 1A 04 08 06 10 04 22 05 08 01 12 01 78 2A 00 30 03",
  ),
  g("BehaviorBinding zigzag -1", keymap.BehaviorBindingSchema, { behaviorId: -1 }, "08 01"),
  g(
    "BehaviorBinding",
    keymap.BehaviorBindingSchema,
    { behaviorId: 12, param1: 0x070004, param2: 1 },
    "08 18 10 84 80 1C 18 01",
  ),
  g("SetLayerBindingRequest at 0/0", keymap.SetLayerBindingRequestSchema, { binding: {} }, "1A 00"),
  g(
    "SetLayerBindingRequest negative position",
    keymap.SetLayerBindingRequestSchema,
    { layerId: 1, keyPosition: -1 },
    "08 01 10 FF FF FF FF FF FF FF FF FF 01",
  ),
  g("setActivePhysicalLayout 0", keymap.RequestSchema, { setActivePhysicalLayout: 0 }, "38 00"),
  g("moveLayer", keymap.RequestSchema, { moveLayer: { startIndex: 0, destIndex: 2 } }, "42 02 10 02"),
  g("addLayer", keymap.RequestSchema, { addLayer: {} }, "4A 00"),
  g("restoreLayer", keymap.RequestSchema, { restoreLayer: { layerId: 4, atIndex: 1 } }, "5A 04 08 04 10 01"),
  g(
    "setLayerProps",
    keymap.RequestSchema,
    { setLayerProps: { layerId: 1, name: "A", deviceIcon: 1 } },
    "62 07 08 01 12 01 41 18 01",
  ),
  g(
    "setLayerKeyName",
    keymap.RequestSchema,
    { setLayerKeyName: { layerId: 1, keyPosition: 2, name: "B" } },
    "6A 07 08 01 10 02 1A 01 42",
  ),
  g(
    "setLayerSensorBinding",
    keymap.RequestSchema,
    { setLayerSensorBinding: { sensorPosition: 1, binding: { behaviorId: 2 } } },
    "72 06 10 01 1A 02 08 04",
  ),
  g("getKnobSensitivity", keymap.RequestSchema, { getKnobSensitivity: {} }, "7A 00"),
  g(
    "setKnobSensitivity (field 16)",
    keymap.RequestSchema,
    { setKnobSensitivity: { layerId: 1, sensitivity: 3 } },
    "82 01 04 08 01 10 03",
  ),
  g("KnobSensitivityGetResponse empty", keymap.KnobSensitivityGetResponseSchema, {}, "0A 00"),
  g("SaveChangesResponse err", keymap.SaveChangesResponseSchema, { err: 3 }, "10 03"),
  g("SaveChangesResponse ok false", keymap.SaveChangesResponseSchema, { ok: false }, "08 00"),
  g(
    "AddLayerResponse ok",
    keymap.AddLayerResponseSchema,
    { ok: { index: 1, layer: { id: 5 } } },
    "0A 06 08 01 12 02 08 05",
  ),
  g("RemoveLayerResponse ok", keymap.RemoveLayerResponseSchema, { ok: {} }, "0A 00"),
  g("MoveLayerResponse err", keymap.MoveLayerResponseSchema, { err: 2 }, "10 02"),
  g(
    "KeyPhysicalAttrs",
    keymap.KeyPhysicalAttrsSchema,
    { width: 100, height: 100, x: -50, r: -1500, rx: 1, ry: -1 },
    "08 C8 01 10 C8 01 18 63 28 B7 17 30 02 38 01",
  ),
  g(
    "PhysicalLayouts",
    keymap.PhysicalLayoutsSchema,
    { activeLayoutIndex: 1, layouts: [{ name: "L", keys: [{}] }] },
    "08 01 12 05 0A 01 4C 12 00",
  ),
  g(
    "ListAllBehaviorsResponse",
    behaviors.ListAllBehaviorsResponseSchema,
    { behaviors: [1, 2, 300] },
    "0A 04 01 02 AC 02",
  ),
  g("constant 0 has presence", behaviors.BehaviorParameterValueDescriptionSchema, { constant: 0 }, "18 00"),
  g(
    "parameter descriptions",
    behaviors.GetBehaviorDetailsResponseSchema,
    {
      id: 3,
      displayName: "Key",
      metadata: [
        { param1: [{ name: "k", hidUsage: { keyboardMax: 255, consumerMax: 0x29c } }], param2: [{ nil: {} }] },
      ],
      identifier: "kp",
    },
    "08 03 12 03 4B 65 79 1A 11 0A 0B 0A 01 6B 2A 06 08 FF 01 10 9C 05 12 02 12 00 22 02 6B 70",
  ),
  g(
    "range and layer id",
    behaviors.BehaviorParameterValueDescriptionSchema,
    { range: { min: -1, max: 10 }, layerId: {} },
    "22 0D 08 FF FF FF FF FF FF FF FF FF 01 10 0A 32 00",
  ),
  g("deleteMacro 0", macro.RequestSchema, { deleteMacro: 0 }, "18 00"),
  g("ScrollStep y -1", macro.ScrollStepSchema, { y: -1 }, "10 FF FF FF FF FF FF FF FF FF 01"),
  g(
    "KeyStep",
    macro.MacroStepSchema,
    { key: { usage: 0x070004, modifiers: 2, repeat: 1, holdMs: 20, gapMs: 30 } },
    "0A 0C 08 84 80 1C 10 02 18 01 20 14 28 1E",
  ),
  g(
    "DragStep",
    macro.DragStepSchema,
    { direction: 3, button: 1, durationMs: 500, autoReturn: true },
    "08 03 10 01 18 F4 03 20 01",
  ),
  g("ClickStep", macro.ClickStepSchema, { button: 2, clicks: 3, holdMs: 4, gapMs: 5 }, "08 02 10 03 18 04 20 05"),
  g("MoveStep", macro.MoveStepSchema, { direction: 1, durationMs: 2 }, "08 01 10 02"),
  g("DelayStep", macro.MacroStepSchema, { delay: { ms: 100 } }, "12 02 08 64"),
  g("TextStep", macro.MacroStepSchema, { text: { text: "你" } }, "22 05 0A 03 E4 BD A0"),
  g(
    "Macros",
    macro.MacrosSchema,
    { maxMacros: 16, maxSteps: 32, maxNameLength: 24, maxTextLength: 64, macros: [{ id: 1, name: "m" }] },
    "08 10 10 20 18 18 20 40 2A 05 08 01 12 01 6D",
  ),
  g("SetMacroRequest", macro.RequestSchema, { setMacro: { id: 2, steps: [{ click: {} }] } }, "12 06 08 02 1A 02 2A 00"),
  g("setMacro result", macro.ResponseSchema, { setMacro: 5, deleteMacro: 2 }, "10 05 18 02"),
];
