import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import {
  encodeFrame,
  encodeFramePieces,
  FrameDecoder,
  get_decoder,
  get_encoder,
  MAX_FRAME_LEN,
  FRAMING_EOF,
  FRAMING_ESC,
  FRAMING_SOF,
} from "../../src/rpc/framing";
import { decodeMessage, encodeMessage } from "../../src/rpc/codec";
import { MacroStepSchema } from "../../src/gen/macro_pb";
import { bytes, chunk, concat, hex, seeded, streamOf } from "./helpers";

const OUTSIDE = (b: string) => `[framing] 忽略帧外字节 0x${b}，等待 SOF`;
const BARE_SOF = "[framing] 帧内出现未转义 SOF，丢弃半帧并重新同步";
const TOO_LONG = `[framing] 帧长超过 ${MAX_FRAME_LEN} 字节，本帧作废（继续消费直到 EOF）`;
const DROPPED = `[framing] 丢弃超长帧（> ${MAX_FRAME_LEN} 字节）并重新同步`;

function decodeBlocks(blocks: Uint8Array[]) {
  const warnings: string[] = [];
  const decoder = new FrameDecoder((w) => warnings.push(w));
  const payloads = blocks.flatMap((b) => decoder.push(b)).map(hex);
  return { payloads, warnings };
}

describe("frame encoder", () => {
  it.each([
    ["AB", "AB AC AB AD"],
    ["AC AD", "AB AC AC AC AD AD"],
    ["", "AB AD"],
    ["01 AB 02", "AB 01 AC AB 02 AD"],
    ["00 FF", "AB 00 FF AD"],
  ])("frames %s as %s", (payload, frame) => {
    expect(hex(encodeFrame(bytes(payload)))).toBe(frame);
  });

  it("hands on pieces cut before each reserved byte, the first one possibly empty", () => {
    expect(encodeFramePieces(bytes("AB")).map(hex)).toEqual(["AB", "", "AC", "AB", "AD"]);
    expect(encodeFramePieces(bytes("01 AC 02 AD")).map(hex)).toEqual(["AB", "01", "AC", "AC 02", "AC", "AD", "AD"]);
  });

  it("as a stream stage, emits the pieces of each payload in order", async () => {
    const out: string[] = [];
    const source = streamOf([bytes("AB"), bytes("05")]);
    await source.pipeThrough(get_encoder()).pipeTo(new WritableStream({ write: (p) => void out.push(hex(p)) }));
    expect(out).toEqual(["AB", "", "AC", "AB", "AD", "AB", "05", "AD"]);
  });
});

describe("frame decoder", () => {
  const cases: Array<[string, string, string[], string[]]> = [
    ["escaped SOF", "AB AC AB AD", ["AB"], []],
    ["garbage before a frame", "01 02 AB 05 AD", ["05"], [OUTSIDE("01"), OUTSIDE("02")]],
    ["a bare SOF restarts the frame", "AB 01 02 AB 03 AD", ["03"], [BARE_SOF]],
    ["an escape before an ordinary byte", "AB AC 41 AD", ["41"], []],
    ["an empty frame", "AB AD", [""], []],
    ["stray EOF and ESC outside a frame", "AD AC AB 07 AD", ["07"], [OUTSIDE("ad"), OUTSIDE("ac")]],
    ["an escaped EOF is payload", "AB AC AD AD", ["AD"], []],
    ["two frames back to back", "AB 01 AD AB 02 AC AC AD", ["01", "02 AC"], []],
    ["a frame left open yields nothing", "AB 01 02", [], []],
  ];

  it.each(cases)("%s, whole and split at every boundary", (_name, stream, payloads, warnings) => {
    const data = bytes(stream);
    expect(decodeBlocks([data])).toEqual({ payloads, warnings });
    for (let i = 0; i <= data.length; i++) {
      expect(decodeBlocks([data.subarray(0, i), data.subarray(i)])).toEqual({ payloads, warnings });
    }
    expect(decodeBlocks(Array.from(data, (b) => Uint8Array.of(b)))).toEqual({ payloads, warnings });
  });

  it("accepts a payload of exactly the limit and drops one byte more, then decodes the next frame", () => {
    const exact = new Uint8Array(MAX_FRAME_LEN).fill(0x11);
    const over = new Uint8Array(MAX_FRAME_LEN + 1).fill(0x22);
    const { payloads, warnings } = decodeBlocks([encodeFrame(exact), encodeFrame(over), encodeFrame(bytes("33"))]);
    expect(payloads.map((p) => p.length)).toEqual([hex(exact).length, 2]);
    expect(payloads[1]).toBe("33");
    expect(warnings).toEqual([TOO_LONG, DROPPED]);
  });

  it("counts the limit after unescaping and keeps honouring escapes inside a void frame", () => {
    const escaped = new Uint8Array(MAX_FRAME_LEN).fill(FRAMING_SOF); // twice as many bytes on the wire
    expect(decodeBlocks([encodeFrame(escaped)]).payloads).toHaveLength(1);
    // Over the limit, then an escaped EOF: still the same (void) frame until the real EOF.
    const voidFrame = concat([
      Uint8Array.of(FRAMING_SOF),
      new Uint8Array(MAX_FRAME_LEN + 3).fill(1),
      Uint8Array.of(FRAMING_ESC, FRAMING_EOF, 9, 9, FRAMING_EOF),
      encodeFrame(bytes("44")),
    ]);
    expect(decodeBlocks([voidFrame])).toEqual({ payloads: ["44"], warnings: [TOO_LONG, DROPPED] });
  });

  it("a bare SOF inside a void frame starts a fresh frame", () => {
    const data = concat([
      Uint8Array.of(FRAMING_SOF),
      new Uint8Array(MAX_FRAME_LEN + 1).fill(1),
      encodeFrame(bytes("55")),
    ]);
    expect(decodeBlocks([data])).toEqual({ payloads: ["55"], warnings: [TOO_LONG, BARE_SOF] });
  });

  it("survives random payloads dense in reserved bytes, garbage and any chunking", () => {
    const rnd = seeded(20261215);
    const reserved = [FRAMING_SOF, FRAMING_ESC, FRAMING_EOF];
    const expected: string[] = [];
    const wire: Uint8Array[] = [];
    for (let n = 0; n < 60; n++) {
      const size = n % 10 === 0 ? MAX_FRAME_LEN + rnd.int(900) : rnd.int(5000);
      const payload = Uint8Array.from({ length: size }, () => (rnd.int(3) === 0 ? reserved[rnd.int(3)] : rnd.int(256)));
      if (size <= MAX_FRAME_LEN) expected.push(hex(payload));
      wire.push(Uint8Array.from({ length: rnd.int(4) }, () => [0x00, FRAMING_EOF, FRAMING_ESC, 0x7f][rnd.int(4)]));
      wire.push(encodeFrame(payload));
    }
    const stream = concat(wire);
    const decoder = new FrameDecoder(() => {});
    const got: string[] = [];
    for (const block of chunk(stream, rnd, 700)) got.push(...decoder.push(block).map(hex));
    expect(got).toEqual(expected);
  });

  it("carries CJK text full of 0xAB–0xAD bytes through frames split anywhere", () => {
    const text = Array.from({ length: 0x400 }, (_, i) => String.fromCodePoint(0x6b00 + i))
      .filter((c) => new TextEncoder().encode(c).some((b) => b >= 0xab && b <= 0xad))
      .join("");
    const payload = encodeMessage(MacroStepSchema, create(MacroStepSchema, { text: { text } }));
    expect(payload.filter((b) => b >= 0xab && b <= 0xad).length).toBeGreaterThan(100);
    const frame = encodeFrame(payload);
    const rnd = seeded(7);
    for (let round = 0; round < 20; round++) {
      const decoder = new FrameDecoder(() => {});
      const out = chunk(frame, rnd, 1 + round * 5).flatMap((b) => decoder.push(b));
      expect(out).toHaveLength(1);
      expect(decodeMessage(MacroStepSchema, out[0]).text?.text).toBe(text);
    }
  });

  it("as a stream stage, keeps its state from one block to the next", async () => {
    const out: string[] = [];
    const blocks = [bytes("AB 01 AC"), bytes("AD 02"), bytes("AD AB"), bytes("AD")];
    await streamOf(blocks)
      .pipeThrough(get_decoder(() => {}))
      .pipeTo(new WritableStream({ write: (p) => void out.push(hex(p)) }));
    expect(out).toEqual(["01 AD 02", ""]);
  });
});
