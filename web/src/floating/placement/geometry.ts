// The capsule's and the task card's geometry: docking to an edge of a monitor's work area, staying
// inside it, following the pointer and laying the card out beside the capsule. Pure functions; all
// coordinates are physical desktop pixels unless a name says logical.

export type Edge = "left" | "right" | "top" | "bottom";

/** The capsule's own top-left corner (not its window's), physical; `edge` null when free. */
export interface CapsulePlacement {
  x: number;
  y: number;
  edge: string | null;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** A monitor as the native side reports it: its work area (physical) and its scale factor. */
export interface MonitorArea {
  area: Rect;
  scale: number;
}

export interface FloatingLayout {
  /** The capsule window's frame: physical, whole pixels. */
  frame: Rect;
  /** Where the capsule is drawn inside its window, logical. */
  capsule: Rect;
  /** Where the card is drawn inside its window, logical; null when collapsed. */
  detail: Rect | null;
  /** The card window's frame: physical, whole pixels; null when collapsed. */
  detailFrame: Rect | null;
  placement: CapsulePlacement;
  vertical: boolean;
}

export const CAPSULE_SCALE = 2 / 3;
export const CAPSULE_LENGTH = 174 * CAPSULE_SCALE;
export const CAPSULE_THICKNESS = 50 * CAPSULE_SCALE;
export const CAPSULE_SHADOW = 6 * CAPSULE_SCALE;
export const MARGIN = 8;
export const SHADOW = 6;
export const GAP = 10;
export const CARD_MAX = 264;
export const SNAP_DISTANCE = 32;

export const fallbackMonitor: MonitorArea = { area: { x: 0, y: 0, width: 1280, height: 800 }, scale: 1 };

export function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(Math.max(low, high), value));
}

/** The monitor whose work area is nearest the point (0 inside); ties keep the earlier monitor. */
export function monitorAt(point: Point, monitors: readonly MonitorArea[]): MonitorArea {
  if (monitors.length === 0) throw new Error("No display work area available");
  let best = monitors[0];
  let bestDistance = Infinity;
  for (const monitor of monitors) {
    const { area } = monitor;
    const dx = point.x - clamp(point.x, area.x, area.x + area.width);
    const dy = point.y - clamp(point.y, area.y, area.y + area.height);
    const distance = Math.hypot(dx, dy);
    if (distance < bestDistance) {
      best = monitor;
      bestDistance = distance;
    }
  }
  return best;
}

export function capsuleSize(edge: string | null): { width: number; height: number; vertical: boolean } {
  const vertical = edge === "left" || edge === "right";
  return vertical
    ? { width: CAPSULE_THICKNESS, height: CAPSULE_LENGTH, vertical }
    : { width: CAPSULE_LENGTH, height: CAPSULE_THICKNESS, vertical };
}

/** The placement pulled inside the work area, at its edge when docked. */
export function constrainPlacement(p: CapsulePlacement, monitor: MonitorArea): CapsulePlacement {
  const { area, scale: s } = monitor;
  const size = capsuleSize(p.edge);
  const minX = area.x + MARGIN * s;
  const minY = area.y + MARGIN * s;
  const maxX = area.x + area.width - (size.width + MARGIN) * s;
  const maxY = area.y + area.height - (size.height + MARGIN) * s;
  const x = p.edge === "left" ? minX : p.edge === "right" ? maxX : clamp(p.x, minX, maxX);
  const y = p.edge === "top" ? minY : p.edge === "bottom" ? maxY : clamp(p.y, minY, maxY);
  return { x, y, edge: p.edge };
}

/** Re-docked to another edge (or freed), turning the capsule around its centre. */
export function dockPlacement(p: CapsulePlacement, edge: string | null, monitor: MonitorArea): CapsulePlacement {
  const s = monitor.scale;
  const before = capsuleSize(p.edge);
  const after = capsuleSize(edge);
  return constrainPlacement(
    { x: p.x + ((before.width - after.width) * s) / 2, y: p.y + ((before.height - after.height) * s) / 2, edge },
    monitor,
  );
}

/** Docked to the nearest edge when it is within the snap distance, else free. */
export function snapPlacement(p: CapsulePlacement, monitor: MonitorArea): CapsulePlacement {
  const { area, scale: s } = monitor;
  const size = capsuleSize(p.edge);
  const distances: Array<[Edge, number]> = [
    ["left", p.x - area.x - MARGIN * s],
    ["right", area.x + area.width - p.x - (size.width + MARGIN) * s],
    ["top", p.y - area.y - MARGIN * s],
    ["bottom", area.y + area.height - p.y - (size.height + MARGIN) * s],
  ];
  distances.sort((a, b) => a[1] - b[1]); // stable: ties keep left, right, top, bottom
  const [edge, distance] = distances[0];
  return dockPlacement(p, distance <= SNAP_DISTANCE * s ? edge : null, monitor);
}

/** A free placement that keeps the grip point (fractions of the horizontal capsule) under the cursor. */
export function dragPlacement(cursor: Point, grip: Point, monitor: MonitorArea): CapsulePlacement {
  const s = monitor.scale;
  return constrainPlacement(
    { x: cursor.x - grip.x * CAPSULE_LENGTH * s, y: cursor.y - grip.y * CAPSULE_THICKNESS * s, edge: null },
    monitor,
  );
}

// The window frame around a rectangle with a margin (logical), outward to whole pixels, and the
// rectangle's place inside it in logical pixels.
function windowAround(r: Rect, margin: number, d: number): { frame: Rect; local: Rect } {
  const fx = Math.floor(r.x - margin * d);
  const fy = Math.floor(r.y - margin * d);
  const frame = {
    x: fx,
    y: fy,
    width: Math.ceil(r.x + r.width + margin * d) - fx,
    height: Math.ceil(r.y + r.height + margin * d) - fy,
  };
  return { frame, local: { x: (r.x - fx) / d, y: (r.y - fy) / d, width: r.width / d, height: r.height / d } };
}

function cardBeside(c: Rect, edge: string | null, vertical: boolean, monitor: MonitorArea): Rect {
  const { area: a, scale: d } = monitor;
  let width = Math.min(CARD_MAX * d, a.width - 2 * MARGIN * d);
  let height = Math.min(CARD_MAX * d, a.height - 2 * MARGIN * d);
  if (vertical) {
    width = Math.min(width, a.width - (CAPSULE_THICKNESS + GAP + 2 * MARGIN) * d);
    const x = edge === "right" ? c.x - GAP * d - width : c.x + c.width + GAP * d;
    const y = clamp(c.y + (c.height - height) / 2, a.y + MARGIN * d, a.y + a.height - height - MARGIN * d);
    return { x, y, width, height };
  }
  const above = c.y - a.y - (MARGIN + GAP) * d;
  const below = a.y + a.height - c.y - c.height - (MARGIN + GAP) * d;
  const goesAbove = edge === "bottom" || (edge !== "top" && above > below);
  height = Math.min(height, Math.max(1, goesAbove ? above : below));
  const x = clamp(c.x + (c.width - width) / 2, a.x + MARGIN * d, a.x + a.width - width - MARGIN * d);
  const y = goesAbove ? c.y - GAP * d - height : c.y + c.height + GAP * d;
  return { x, y, width, height };
}

export function layoutFloating(placement: CapsulePlacement, monitor: MonitorArea, expanded: boolean): FloatingLayout {
  const d = monitor.scale;
  const p = constrainPlacement(placement, monitor);
  const size = capsuleSize(p.edge);
  const c: Rect = { x: p.x, y: p.y, width: size.width * d, height: size.height * d };
  const capsule = windowAround(c, CAPSULE_SHADOW, d);
  const card = expanded ? windowAround(cardBeside(c, p.edge, size.vertical, monitor), SHADOW, d) : null;
  return {
    frame: capsule.frame,
    capsule: capsule.local,
    detail: card ? card.local : null,
    detailFrame: card ? card.frame : null,
    placement: p,
    vertical: size.vertical,
  };
}

export const initialLayout = (): FloatingLayout => layoutFloating({ x: 8, y: 8, edge: null }, fallbackMonitor, false);

export const sameRect = (a: Rect | null, b: Rect | null): boolean =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);

/** Every member compared exactly. */
export function sameLayout(a: FloatingLayout, b: FloatingLayout): boolean {
  return (
    sameRect(a.frame, b.frame) &&
    sameRect(a.capsule, b.capsule) &&
    sameRect(a.detail, b.detail) &&
    sameRect(a.detailFrame, b.detailFrame) &&
    a.placement.x === b.placement.x &&
    a.placement.y === b.placement.y &&
    a.placement.edge === b.placement.edge &&
    a.vertical === b.vertical
  );
}
