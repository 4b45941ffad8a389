// The share-code decoder on generated input (a seeded loop, so a failure repeats): random text,
// valid codes with bytes changed, and codes of JSON with every member of any type. It never throws;
// a refusal names one of its errors; a code it reads gives a preset that encodes and reads back
// as the same keys and name.
import { describe, expect, test } from "vitest";
import { SHARE_CODE_PREFIX, decodeShareCode, encodeShareCode } from "../../src/editor/share/shareCode";
import type { LayerPreset } from "../../src/editor/presets/schema";
import { toBehaviorLabel } from "../../src/editor/behaviors/names";
import { SHARED_LAYER } from "./support/sharedPreset";

const ERRORS = new Set(["prefix", "too-large", "shape", "empty", "decode"]);
const ROUNDS = 800;

function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type Rng = () => number;
const pick = <T>(rng: Rng, items: readonly T[]): T => items[Math.floor(rng() * items.length)];
const int = (rng: Rng, below: number) => Math.floor(rng() * below);

// Names of Object's own members: a lookup of them in a plain table finds a function or a prototype.
const OBJECT_MEMBER_NAMES = ["toString", "__proto__", "valueOf", "hasOwnProperty", "constructor"];
const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/= \n\t!@#层键";

function text(rng: Rng, most: number): string {
  let out = "";
  for (let n = int(rng, most); n > 0; n--) out += ALPHABET[int(rng, ALPHABET.length)];
  return out;
}

function value(rng: Rng, depth: number): unknown {
  const kinds = depth > 3 ? 6 : 8;
  switch (int(rng, kinds)) {
    case 0:
      return null;
    case 1:
      return rng() < 0.5;
    case 2:
      return pick(rng, [0, 1, -1, 2, 4, 127, 128, 255, 256, 1.5, 0x82070004, 2 ** 53, -(2 ** 31), 1e308]);
    case 3:
      return pick(rng, [
        "kp",
        "tog",
        "mo",
        "enc_key_pair",
        "",
        " ",
        "k#p",
        "knob",
        "desktop",
        "mobile",
        ...OBJECT_MEMBER_NAMES,
      ]);
    case 4:
      return text(rng, 80);
    case 5:
      return int(rng, 300);
    case 6:
      return Array.from({ length: int(rng, 6) }, () => value(rng, depth + 1));
    default:
      return Object.fromEntries(
        Array.from({ length: int(rng, 5) }, () => [
          rng() < 0.2 ? pick(rng, OBJECT_MEMBER_NAMES) : text(rng, 4),
          value(rng, depth + 1),
        ]),
      );
  }
}

function entry(rng: Rng): unknown {
  if (rng() < 0.15) return value(rng, 2);
  const e: unknown[] = [
    rng() < 0.8 ? int(rng, 140) : value(rng, 3),
    rng() < 0.8 ? pick(rng, ["kp", "tog", "mo", "trans", "enc_key_pair", "bt", ...OBJECT_MEMBER_NAMES]) : value(rng, 3),
    rng() < 0.7 ? int(rng, 0x100000) : value(rng, 3),
    rng() < 0.7 ? 0 : value(rng, 3),
  ];
  if (rng() < 0.4) e.push(rng() < 0.7 ? text(rng, 70) : value(rng, 3));
  return e;
}

function share(rng: Rng): unknown {
  const s: Record<string, unknown> = {
    s: rng() < 0.9 ? 1 : value(rng, 1),
    n: rng() < 0.85 ? text(rng, 70) || "n" : value(rng, 1),
    k: rng() < 0.9 ? Array.from({ length: int(rng, 140) }, () => entry(rng)) : value(rng, 1),
  };
  if (rng() < 0.5) s.z = Array.from({ length: int(rng, 4) }, () => entry(rng));
  if (rng() < 0.4) s.x = rng() < 0.5 ? "knob" : value(rng, 1);
  if (rng() < 0.4) s.p = rng() < 0.5 ? pick(rng, ["desktop", "mobile"]) : value(rng, 1);
  if (rng() < 0.4) s.i = rng() < 0.5 ? ["desktop", "mobile"] : value(rng, 1);
  return s;
}

const code = (json: string) => SHARE_CODE_PREFIX + Buffer.from(json, "utf8").toString("base64url");

function mutated(rng: Rng): string {
  const chars = [...encodeShareCode(SHARED_LAYER)];
  for (let n = 1 + int(rng, 4); n > 0; n--) {
    const at = SHARE_CODE_PREFIX.length + int(rng, chars.length - SHARE_CODE_PREFIX.length);
    const op = int(rng, 3);
    if (op === 0) chars[at] = ALPHABET[int(rng, ALPHABET.length)];
    else if (op === 1) chars.splice(at, 1);
    else chars.splice(at, 0, ALPHABET[int(rng, ALPHABET.length)]);
  }
  return chars.join("");
}

function holds(input: string) {
  const decoded = decodeShareCode(input, () => 1000);
  if (!decoded.ok) {
    expect(ERRORS.has(decoded.error), `error ${decoded.error} for ${JSON.stringify(input)}`).toBe(true);
    return;
  }
  expect(decoded.acceptedKeys).toBe(decoded.preset.keys.length);
  // What the preview and the apply read of each entry is a name, and names a label.
  for (const b of [...decoded.preset.keys, ...(decoded.preset.sensorBindings ?? [])]) {
    expect(typeof b.behavior, JSON.stringify(input)).toBe("string");
    expect(typeof toBehaviorLabel(b.behavior)).toBe("string");
  }
  expect(decoded.droppedKeys).toBeGreaterThanOrEqual(0);
  const again = decodeShareCode(encodeShareCode(decoded.preset), () => 2000);
  if (!again.ok) throw new Error(`a read code does not read back (${again.error}): ${JSON.stringify(input)}`);
  // A name or label cut to its most characters may end in white space, which the next read trims.
  const trimmed = (keys: LayerPreset["keys"]) => keys.map((k) => (k.label ? { ...k, label: k.label.trim() } : k));
  expect(trimmed(again.preset.keys), JSON.stringify(input)).toEqual(trimmed(decoded.preset.keys));
  expect(again.preset.name).toBe(decoded.preset.name.trim());
}

describe("share-code decoder on generated input", () => {
  test.each([
    ["random text", (rng: Rng) => (rng() < 0.5 ? SHARE_CODE_PREFIX : "") + text(rng, 200)],
    ["valid codes with bytes changed", mutated],
    ["codes of JSON with members of any type", (rng: Rng) => code(JSON.stringify(share(rng)))],
    ["codes of any JSON value", (rng: Rng) => code(JSON.stringify(value(rng, 0)))],
  ] as const)(
    "%s",
    (_, generate) => {
      const rng = random(0x5eed);
      for (let round = 0; round < ROUNDS; round++) holds(generate(rng));
    },
    120_000,
  );
});
