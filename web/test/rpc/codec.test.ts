import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import type { DescMessage } from "@bufbuild/protobuf";
import { decodeMessage, encodeMessage } from "../../src/rpc/codec";
import { RequestResponseSchema, ResponseSchema } from "../../src/gen/studio_pb";
import * as core from "../../src/gen/core_pb";
import * as keymap from "../../src/gen/keymap_pb";
import * as behaviors from "../../src/gen/behaviors_pb";
import * as macro from "../../src/gen/macro_pb";
import { bytes, hex } from "./helpers";
import { goldens } from "./goldens";

describe("wire encoding", () => {
  it.each(goldens)("%s", (_name, desc, init, wire) => {
    const message = create(desc, init);
    expect(hex(encodeMessage(desc, message))).toBe(wire);
    // Reading the golden bytes back gives a message that encodes to the same bytes.
    expect(hex(encodeMessage(desc, decodeMessage(desc, bytes(wire))))).toBe(wire);
  });
});

describe("wire decoding", () => {
  const read = <D extends DescMessage>(desc: D, wire: string) => decodeMessage(desc, bytes(wire));

  it("skips unknown field numbers and known numbers with another wire type", () => {
    expect(read(core.ResponseSchema, "0A 00 18 05 20 01")).toMatchObject({ getDeviceInfo: {}, resetSettings: true });
    const wrongType = read(core.ResponseSchema, "22 01 01 30 01 3D 01 02 03 04 48 01");
    expect(wrongType.resetSettings).toBeUndefined();
    expect(wrongType.clearAllBonds).toBe(true);
    expect(wrongType.clearBleProfile).toBe(true);
  });

  it("ends a message at a key of 0 or an end-group key, keeping what was read", () => {
    const zero = read(core.ResponseSchema, "30 01 00 38 01");
    expect(zero.clearAllBonds).toBe(true);
    expect(zero.setBleProfileName).toBeUndefined();
    const endGroup = read(core.ResponseSchema, "20 01 3C 30 01");
    expect(endGroup.resetSettings).toBe(true);
    expect(endGroup.clearAllBonds).toBeUndefined();
    // Field number 0 with another wire type is a field to skip, not the end.
    const fieldZero = read(core.ResponseSchema, "30 01 02 01 AA 01 01 02 03 04 05 06 07 08 05 01 02 03 04 40 01 20 01");
    expect(fieldZero).toMatchObject({ clearAllBonds: true, setBleProfileName: true, resetSettings: true });
    // Inside a nested message the key of 0 ends only that message.
    const nested = read(RequestResponseSchema, "1A 03 00 08 01 08 09");
    expect(nested.requestId).toBe(9);
    expect(nested.core?.getDeviceInfo).toBeUndefined();
  });

  it.each([
    ["wire type 6", "0E 00"],
    ["wire type 7", "0F"],
    ["wire type 6 on field 0", "30 01 06 00"],
    ["wire type 7 on field 0", "30 01 07"],
    ["a truncated varint", "20 80"],
    ["a key with no value", "20"],
    ["a length past the end", "0A 05 01"],
    ["a nested length past its parent", "1A 02 0A 05 01 02 03 04 05"],
    ["a truncated packed list", "0A 03 01 02"],
  ])("fails the whole decode on %s", (_name, wire) => {
    const desc = _name.includes("packed")
      ? behaviors.ListAllBehaviorsResponseSchema
      : _name.includes("nested")
        ? RequestResponseSchema
        : core.ResponseSchema;
    expect(() => decodeMessage(desc, bytes(wire))).toThrow();
  });

  it("keeps the last of a repeated plain field and the last message, unmerged", () => {
    expect(read(core.ResponseSchema, "20 00 20 01").resetSettings).toBe(true);
    const info = read(core.ResponseSchema, "0A 03 0A 01 41 0A 02 20 05").getDeviceInfo;
    expect(info).toMatchObject({ name: "", batteryLevel: 5 });
  });

  it("accepts packed lists in unpacked form, also mixed", () => {
    expect(read(behaviors.ListAllBehaviorsResponseSchema, "08 01 08 02 08 AC 02").behaviors).toEqual([1, 2, 300]);
    expect(read(keymap.KeymapSchema, "28 03 2A 02 04 05 28 06").sensorPositions).toEqual([3, 4, 5, 6]);
    expect(read(keymap.KeymapSchema, "2A 00").sensorPositions).toEqual([]);
  });

  it("stores every choice member that arrives", () => {
    const both = read(ResponseSchema, "0A 02 08 01 12 04 2A 02 08 00");
    expect(both.requestResponse?.requestId).toBe(1);
    expect(both.notification?.keymap?.unsavedChangesStatusChanged).toBe(false);
    const step = read(macro.MacroStepSchema, "0A 00 12 02 08 64");
    expect(step.key).toBeDefined();
    expect(step.delay?.ms).toBe(100);
  });

  it("reads absent fields as defaults and unknown enumeration values as their number", () => {
    expect(read(core.GetDeviceInfoResponseSchema, "0A 01 4B")).toMatchObject({
      name: "K",
      version: "",
      batteryLevel: 0,
      batteryValid: false,
    });
    expect(read(core.ResponseSchema, "10 07").getLockState).toBe(7);
    expect(read(keymap.ResponseSchema, "10 05").setLayerBinding).toBe(5);
    const moved = read(keymap.MoveLayerResponseSchema, "10 02");
    expect(moved.ok).toBeUndefined();
    expect(moved.err).toBe(2);
    expect(read(behaviors.GetBehaviorDetailsResponseSchema, "08 01").metadata).toEqual([]);
    expect(read(macro.ScrollStepSchema, "08 FF FF FF FF FF FF FF FF FF 01").x).toBe(-1);
  });
});
