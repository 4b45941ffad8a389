// Share codes: one layer as a preset in text, "DVL1-" and the URL-safe base64 of its compact JSON.
import { toBehaviorNode } from "../behaviors/names";
import { validateLayerPreset, type LayerPreset } from "../presets/schema";

export const SHARE_CODE_PREFIX = "DVL1-";
/** The longest code an import reads (prefix included). */
export const SHARE_CODE_MAX_LENGTH = 20000;

export type ShareCodeError = "prefix" | "too-large" | "shape" | "empty" | "decode";
export type DecodedShareCode =
  { ok: true; preset: LayerPreset; acceptedKeys: number; droppedKeys: number } | { ok: false; error: ShareCodeError };

function toBase64Url(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text: string): Uint8Array {
  const b64 = text.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export function encodeShareCode(preset: LayerPreset): string {
  const share: Record<string, unknown> = {
    s: 1,
    n: preset.name,
    k: preset.keys.map((k) => {
      const entry: unknown[] = [k.keyPosition, toBehaviorNode(k.behavior), k.param1 ?? 0, k.param2 ?? 0];
      const label = (k.label ?? "").trim().slice(0, 64);
      if (label) entry.push(label);
      return entry;
    }),
  };
  if (preset.sensorBindings && preset.sensorBindings.length > 0) {
    share.z = preset.sensorBindings.map((s) => [
      s.sensorIndex,
      toBehaviorNode(s.behavior),
      s.param1 ?? 0,
      s.param2 ?? 0,
    ]);
  }
  if (preset.sensor) share.x = preset.sensor;
  if (preset.platform) share.p = preset.platform;
  if (preset.icons && preset.icons.length > 0) share.i = preset.icons;
  return SHARE_CODE_PREFIX + toBase64Url(new TextEncoder().encode(JSON.stringify(share)));
}

let lastId = 0;
/** "shared-" and the time in ms, moved on by one when two imports share a millisecond. */
function freshSharedId(now: number): string {
  lastId = Math.max(now, lastId + 1);
  return `shared-${lastId}`;
}

function entryOf(value: unknown): {
  position: unknown;
  behavior: unknown;
  param1: unknown;
  param2: unknown;
  label?: string;
} {
  if (!Array.isArray(value)) return { position: -1, behavior: "", param1: 0, param2: 0 };
  const label = typeof value[4] === "string" && value[4].trim() ? value[4].trim() : undefined;
  return { position: value[0], behavior: value[1], param1: value[2], param2: value[3], label };
}

/** Reads a code strictly: its size before anything else, then its shape; the preset is a fresh record. */
export function decodeShareCode(text: string, now: () => number = Date.now): DecodedShareCode {
  const code = text.trim().replace(/\s+/g, "");
  if (!code.startsWith(SHARE_CODE_PREFIX)) return { ok: false, error: "prefix" };
  if (code.length > SHARE_CODE_MAX_LENGTH) return { ok: false, error: "too-large" };
  try {
    const json = new TextDecoder("utf-8", { fatal: false }).decode(fromBase64Url(code.slice(SHARE_CODE_PREFIX.length)));
    const share: unknown = JSON.parse(json);
    if (typeof share !== "object" || share === null || Array.isArray(share)) return { ok: false, error: "shape" };
    const { s, n, k, z, x, p, i } = share as Record<string, unknown>;
    if (s !== 1 || !n || !Array.isArray(k)) return { ok: false, error: "shape" };
    const keys = k.map(entryOf).map((e) => ({
      keyPosition: e.position,
      behavior: e.behavior,
      param1: e.param1,
      param2: e.param2,
      ...(e.label ? { label: e.label } : {}),
    }));
    const sensors = (Array.isArray(z) ? z : [])
      .map(entryOf)
      .map((e) => ({ sensorIndex: e.position, behavior: e.behavior, param1: e.param1, param2: e.param2 }));
    const preset = validateLayerPreset(
      {
        schema: 1,
        id: freshSharedId(now()),
        name: n,
        source: "shared",
        sensor: x,
        sensorBindings: sensors,
        keys,
        platform: p,
        icons: i,
      },
      "shared",
    );
    if (!preset) return { ok: false, error: "empty" };
    return {
      ok: true,
      preset,
      acceptedKeys: preset.keys.length,
      droppedKeys: Math.max(0, k.length - preset.keys.length),
    };
  } catch {
    return { ok: false, error: "decode" };
  }
}
