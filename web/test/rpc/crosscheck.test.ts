// The pages' codec against libprotobuf (the simulator's "codec" mode), both ways: an independent
// implementation of the same definitions, so a slip in either shows up as a difference.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { create, toJson } from "@bufbuild/protobuf";
import type { DescMessage } from "@bufbuild/protobuf";
import { decodeMessage, encodeMessage } from "../../src/rpc/codec";
import { RequestResponseSchema, ResponseSchema } from "../../src/gen/studio_pb";
import * as core from "../../src/gen/core_pb";
import * as keymap from "../../src/gen/keymap_pb";
import * as behaviors from "../../src/gen/behaviors_pb";
import * as macro from "../../src/gen/macro_pb";
import { goldens } from "./goldens";
import { hex } from "./helpers";
import { needSim, startCodecTool, type CodecTool } from "./sim";

const plain = (bytes: Uint8Array) => hex(bytes).replace(/ /g, "").toLowerCase();
const fromPlain = (text: string) => Uint8Array.from(text === "-" ? [] : text.match(/../g)!.map((h) => parseInt(h, 16)));
// libprotobuf leaves an empty packed list out; the keyboard's rule writes it as key + 0.
const withoutEmptyPacked = new Set(["empty Keymap writes its packed field", "KnobSensitivityGetResponse empty"]);

describe.skipIf(needSim)("codec against libprotobuf", () => {
  let tool: CodecTool;
  beforeAll(() => void (tool = startCodecTool()));
  afterAll(() => tool.stop());

  it.each(goldens)("%s: bytes the pages write decode the same in libprotobuf", async (_name, desc, init) => {
    const message = create(desc, init);
    const wire = plain(encodeMessage(desc, message)) || "-";
    const json = await tool.run(`decode ${desc.typeName} ${wire}`);
    expect(JSON.parse(json)).toEqual(toJson(desc, message));
  });

  it.each(goldens)("%s: bytes libprotobuf writes decode the same in the pages", async (name, desc, init, golden) => {
    const message = create(desc, init);
    const json = JSON.stringify(toJson(desc, message));
    const wire = await tool.run(`encode ${desc.typeName} ${json}`);
    expect(wire).not.toMatch(/^error/);
    expect(toJson(desc, decodeMessage(desc, fromPlain(wire)))).toEqual(toJson(desc, message));
    if (!withoutEmptyPacked.has(name)) expect(wire).toBe(golden.replace(/ /g, "").toLowerCase() || "-");
  });
});

// The simulated keyboard speaks the keyboard's own wire rules on its link ("wire-…" in codec mode):
// it must write the golden bytes and read every telling input as the pages do.
describe.skipIf(needSim)("codec against the simulated keyboard's wire rules", () => {
  let tool: CodecTool;
  beforeAll(() => void (tool = startCodecTool()));
  afterAll(() => tool.stop());

  it.each(goldens)("%s: the keyboard writes the golden bytes", async (_name, desc, init, golden) => {
    const json = JSON.stringify(toJson(desc, create(desc, init)));
    expect(await tool.run(`wire-encode ${desc.typeName} ${json}`)).toBe(golden.replace(/ /g, "").toLowerCase() || "-");
  });

  const reads: Array<[string, DescMessage, string]> = [
    ["an unknown field number", core.ResponseSchema, "0A 00 18 05 20 01"],
    ["known numbers with another wire type", core.ResponseSchema, "22 01 01 30 01 3D 01 02 03 04 48 01"],
    ["a key of 0", core.ResponseSchema, "30 01 00 38 01"],
    ["an end-group key", core.ResponseSchema, "20 01 3C 30 01"],
    ["a key of 0 in a nested message", RequestResponseSchema, "1A 03 00 08 01 08 09"],
    ["a plain field twice", core.ResponseSchema, "20 00 20 01"],
    ["a message field twice", core.ResponseSchema, "0A 03 0A 01 41 0A 02 20 05"],
    ["a packed list unpacked and mixed", keymap.KeymapSchema, "28 03 2A 02 04 05 28 06"],
    ["an empty packed list", keymap.KeymapSchema, "2A 00"],
    ["two choice members", ResponseSchema, "0A 02 08 01 12 04 2A 02 08 00"],
    ["two step kinds", macro.MacroStepSchema, "0A 00 12 02 08 64"],
    ["a negative int32", macro.ScrollStepSchema, "08 FF FF FF FF FF FF FF FF FF 01"],
    ["wire type 6", core.ResponseSchema, "0E 00"],
    ["wire type 7", core.ResponseSchema, "0F"],
    ["a truncated varint", core.ResponseSchema, "20 80"],
    ["a length past the end", core.ResponseSchema, "0A 05 01"],
    ["a nested length past its parent", RequestResponseSchema, "1A 02 0A 05 01 02 03 04 05"],
    ["a truncated packed list", behaviors.ListAllBehaviorsResponseSchema, "0A 03 01 02"],
  ];
  it.each(reads)("reads %s as the pages do", async (_name, desc, wire) => {
    let pages: unknown;
    try {
      pages = toJson(desc, decodeMessage(desc, fromPlain(wire.replace(/ /g, ""))));
    } catch {
      pages = "error cannot decode";
    }
    const keyboard = await tool.run(`wire-decode ${desc.typeName} ${wire.replace(/ /g, "").toLowerCase()}`);
    expect(keyboard.startsWith("error") ? keyboard : JSON.parse(keyboard)).toEqual(pages);
  });
});
