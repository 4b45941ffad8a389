// Building the key caps of one layer over the physical layout, and their placement.
import { isLayerSwitchKeyPosition } from "../layers/layerNames";
import type { KeyPhysicalAttrs, Keymap, Layer, PhysicalLayout, PhysicalLayouts } from "../types";

export const FALLBACK_PHYSICAL_LAYOUT: PhysicalLayout = {
  name: "Dorvalink",
  keys: [
    [0, 100],
    [0, 0],
    [100, 100],
    [100, 0],
    [200, 100],
    [200, 0],
    [300, 0],
  ].map(([x, y]) => ({ width: 100, height: 100, x, y, r: 0, rx: 0, ry: 0 })),
};

export interface KeyCap {
  id: string;
  /** Absent for a blank cap: a layout key beyond the layer's bindings. */
  position?: number;
  knob: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  r: number;
  rx: number;
  ry: number;
  name?: string;
}

export function activeLayout(layouts: PhysicalLayouts | undefined): PhysicalLayout {
  const layout = layouts?.layouts[layouts.activeLayoutIndex];
  return layout && layout.keys.length > 0 ? layout : FALLBACK_PHYSICAL_LAYOUT;
}

export function knobPositions(keymap: Pick<Keymap, "sensorPositions" | "sensorCount">): number[] {
  if (keymap.sensorPositions.length > 0) return keymap.sensorPositions;
  return keymap.sensorCount > 0 ? [0] : [];
}

/** Sensor indexes whose knob sits on `position`. */
export function sensorsOfKey(keymap: Pick<Keymap, "sensorPositions" | "sensorCount">, position: number): number[] {
  const knobs = knobPositions(keymap);
  const out: number[] = [];
  for (let i = 0; i < keymap.sensorCount; i++) if ((knobs[i] ?? knobs[0]) === position) out.push(i);
  return out;
}

export function buildCaps(layout: PhysicalLayout, layer: Layer, knobs: readonly number[]): KeyCap[] {
  const caps: KeyCap[] = [];
  layout.keys.forEach((key: KeyPhysicalAttrs, i) => {
    if (isLayerSwitchKeyPosition(i)) return;
    const geometry = {
      x: key.x / 100,
      y: key.y / 100,
      width: key.width / 100,
      height: key.height / 100,
      r: (key.r ?? 0) / 100,
      rx: (key.rx ?? 0) / 100,
      ry: (key.ry ?? 0) / 100,
    };
    if (i >= layer.bindings.length) {
      caps.push({ id: `${layer.id}-${i}`, knob: false, ...geometry });
      return;
    }
    const name = layer.keyNames.find((k) => k.keyPosition === i)?.name || undefined;
    caps.push({ id: `${layer.id}-${i}`, position: i, knob: knobs.includes(i), name, ...geometry });
  });
  return caps;
}

export interface CapStyle {
  left: number;
  top: number;
  width: number;
  height: number;
  transform?: string;
  transformOrigin?: string;
}

/** Where a cap sits, in px; a rotation turns around (rx, ry) of the layout, given relative to the cap. */
export function scalePosition(
  cap: Pick<KeyCap, "x" | "y" | "width" | "height" | "r" | "rx" | "ry">,
  oneU: number,
): CapStyle {
  const style: CapStyle = {
    left: cap.x * oneU,
    top: cap.y * oneU,
    width: cap.width * oneU - 2,
    height: cap.height * oneU - 2,
  };
  if (cap.r) {
    style.transform = `rotate(${cap.r}deg)`;
    style.transformOrigin = `${(cap.rx - cap.x) * oneU}px ${(cap.ry - cap.y) * oneU}px`;
  }
  return style;
}

export function layoutSize(caps: readonly KeyCap[], oneU: number): { width: number; height: number } {
  return {
    width: Math.max(0, ...caps.map((c) => c.x + c.width)) * oneU,
    height: Math.max(0, ...caps.map((c) => c.y + c.height)) * oneU,
  };
}

export type LayoutZoom = "auto" | number;
export const ZOOM_CHOICES = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2];

export function deserializeLayoutZoom(text: string | null | undefined): LayoutZoom {
  if (!text || text === "auto") return "auto";
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : "auto";
}

export const serializeLayoutZoom = (zoom: LayoutZoom): string => (zoom === "auto" ? "auto" : String(zoom));

export function autoZoom(
  parent: { width: number; height: number },
  content: { width: number; height: number },
  windowSize: { width: number; height: number },
): number {
  const m = 0.05 * Math.min(windowSize.width, windowSize.height);
  if (content.width <= 0 || content.height <= 0) return 1;
  return Math.min(parent.width / (content.width + 2 * m), parent.height / (content.height + 2 * m));
}
