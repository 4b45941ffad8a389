// The part of the system's Noto Sans CJK SC that the pages' own Chinese texts use, one file per weight
// the pages draw (regular and bold). The page loads these before it lays out Chinese text, so the
// web process never opens the system's font collections for it: their shaping tables and mapped pages
// cost several MB, the subsets a few hundred KB. Text of other origins (names the user gives) still
// falls back to the system's faces, which draw the same glyphs. Built with HarfBuzz's subsetter; the
// font's copyright and licence (SIL Open Font License) stay in its name table.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const require = createRequire(import.meta.url);

/** The files the pages load, by the CSS weights each one serves. */
export const CJK_FACES = [
  { file: "NotoSansCJKsc-Regular.otf", style: "Regular", weight: "100 549" },
  { file: "NotoSansCJKsc-Bold.otf", style: "Bold", weight: "550 900" },
];

// CJK punctuation, kana, ideographs and full-width forms: what the Chinese texts hold beyond Latin.
const CJK = /[\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef]/u;

/** Every CJK character in the page sources below `dir` (tests left out), sorted. */
export function interfaceCharacters(dir: string): string[] {
  const found = new Set<string>();
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name))
        for (const ch of readFileSync(path, "utf8")) if (CJK.test(ch)) found.add(ch);
    }
  };
  walk(dir);
  return [...found].sort();
}

/** The system's Noto Sans CJK SC face of `style`: its file and its index in the collection. */
export function systemFace(style: string): { file: string; index: number } {
  const pattern = `Noto Sans CJK SC:style=${style}`;
  const [file, index, family] = execFileSync("fc-match", ["-f", "%{file}\n%{index}\n%{family}\n", pattern], {
    encoding: "utf8",
  }).split("\n");
  if (!family?.split(",").includes("Noto Sans CJK SC"))
    throw new Error(`The fonts for the Chinese interface (${pattern}) are not installed (Debian: fonts-noto-cjk)`);
  return { file, index: Number(index) };
}

/** The few HarfBuzz calls a subset needs, on the subsetter's WebAssembly build (pointers are numbers). */
interface HarfBuzz {
  memory: WebAssembly.Memory;
  _initialize(): void;
  malloc(size: number): number;
  free(pointer: number): void;
  hb_blob_create(data: number, length: number, mode: number, user: number, destroy: number): number;
  hb_blob_destroy(blob: number): void;
  hb_blob_get_data(blob: number, length: number): number;
  hb_blob_get_length(blob: number): number;
  hb_face_create(blob: number, index: number): number;
  hb_face_destroy(face: number): void;
  hb_face_reference_blob(face: number): number;
  hb_set_add(set: number, value: number): void;
  hb_set_clear(set: number): void;
  hb_set_invert(set: number): void;
  hb_subset_input_create_or_fail(): number;
  hb_subset_input_destroy(input: number): void;
  hb_subset_input_set(input: number, which: number): number;
  hb_subset_input_unicode_set(input: number): number;
  hb_subset_or_fail(face: number, input: number): number;
}

let harfbuzz: Promise<HarfBuzz> | undefined;
function subsetter(): Promise<HarfBuzz> {
  harfbuzz ??= WebAssembly.instantiate(readFileSync(require.resolve("harfbuzzjs/dist/harfbuzz-subset.wasm"))).then(
    ({ instance }) => {
      const exports = instance.exports as unknown as HarfBuzz;
      exports._initialize();
      return exports;
    },
  );
  return harfbuzz;
}

const SUBSET_SETS_NAME_ID = 4;
const SUBSET_SETS_LAYOUT_FEATURE_TAG = 6;
// Copyright, family, style, identifiers, version, PostScript name, licence and its address.
const NAME_IDS = [0, 1, 2, 3, 4, 5, 6, 13, 14];

/** Face `index` of the font file `file`, cut down to the glyphs of `chars` (all layout features kept). */
export async function subsetFace(file: string, index: number, chars: readonly string[]): Promise<Buffer> {
  const hb = await subsetter();
  const font = readFileSync(file);
  const heap = () => new Uint8Array(hb.memory.buffer);
  const data = hb.malloc(font.byteLength);
  heap().set(font, data);
  const blob = hb.hb_blob_create(data, font.byteLength, 2 /* writable */, 0, 0);
  const face = hb.hb_face_create(blob, index);
  hb.hb_blob_destroy(blob);
  const input = hb.hb_subset_input_create_or_fail();
  if (!input) throw new Error("HarfBuzz could not start a subset");
  try {
    const features = hb.hb_subset_input_set(input, SUBSET_SETS_LAYOUT_FEATURE_TAG);
    hb.hb_set_clear(features);
    hb.hb_set_invert(features);
    const names = hb.hb_subset_input_set(input, SUBSET_SETS_NAME_ID);
    for (const id of NAME_IDS) hb.hb_set_add(names, id);
    const unicodes = hb.hb_subset_input_unicode_set(input);
    for (const ch of chars) hb.hb_set_add(unicodes, ch.codePointAt(0)!);
    const subset = hb.hb_subset_or_fail(face, input);
    if (!subset) throw new Error(`HarfBuzz could not cut down face ${index} of ${file}`);
    const result = hb.hb_face_reference_blob(subset);
    const start = hb.hb_blob_get_data(result, 0);
    const bytes = Buffer.from(heap().slice(start, start + hb.hb_blob_get_length(result)));
    hb.hb_blob_destroy(result);
    hb.hb_face_destroy(subset);
    return bytes;
  } finally {
    hb.hb_subset_input_destroy(input);
    hb.hb_face_destroy(face);
    hb.free(data);
  }
}

/** The pages' CJK font files: name and bytes, one per face of CJK_FACES. */
export async function cjkFontFiles(srcDir: string): Promise<{ file: string; bytes: Buffer }[]> {
  const chars = interfaceCharacters(srcDir);
  return Promise.all(
    CJK_FACES.map(async ({ file, style }) => {
      const face = systemFace(style);
      return { file, bytes: await subsetFace(face.file, face.index, chars) };
    }),
  );
}
