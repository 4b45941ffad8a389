// The pages' codec against libprotobuf (the simulator's "codec" mode), both ways: an independent
// implementation of the same definitions, so a slip in either shows up as a difference.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { create, toJson } from "@bufbuild/protobuf";
import { decodeMessage, encodeMessage } from "../../src/rpc/codec";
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
