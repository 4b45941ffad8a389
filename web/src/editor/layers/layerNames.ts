// Layer and key name limits: the firmware counts UTF-8 bytes, the keyboard's screen counts cells.

export const LAYER_SWITCH_PREV_KEY_POS = 2;
export const LAYER_SWITCH_NEXT_KEY_POS = 4;
export const LAYER_SWITCH_KEY_POSITIONS = [LAYER_SWITCH_PREV_KEY_POS, LAYER_SWITCH_NEXT_KEY_POS];
export const isLayerSwitchKeyPosition = (position: number): boolean => LAYER_SWITCH_KEY_POSITIONS.includes(position);

export const LAYER_NAME_MAX_BYTES_FALLBACK = 20;
export const LAYER_NAME_MAX_CELLS = 10;
export const KEY_NAME_MAX_BYTES = 15;

const encoder = new TextEncoder();
export const utf8ByteLength = (text: string): number => encoder.encode(text).length;

const WIDE: [number, number][] = [
  [0x1100, 0x115f],
  [0x2e80, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe6f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
];

export function layerNameCells(name: string): number {
  let cells = 0;
  for (const ch of name) {
    const cp = ch.codePointAt(0)!;
    cells += WIDE.some(([lo, hi]) => cp >= lo && cp <= hi) ? 2 : 1;
  }
  return cells;
}

export function truncateLayerNameToBytes(name: string, limit: number): string {
  if (limit <= 0) return "";
  if (utf8ByteLength(name) <= limit) return name;
  let out = "";
  let bytes = 0;
  for (const ch of name) {
    const size = utf8ByteLength(ch);
    if (bytes + size > limit) break;
    out += ch;
    bytes += size;
  }
  return out.replace(/\s+$/, "");
}

export const layerNameLimit = (maxLayerNameLength: number): number =>
  maxLayerNameLength > 0 ? maxLayerNameLength : LAYER_NAME_MAX_BYTES_FALLBACK;
