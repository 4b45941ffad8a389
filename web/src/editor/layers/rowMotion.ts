// How the rows of the layer list move: the dragged row and the rows it passes, and the glide of every
// row from where it was seen last to where the list now draws it.
import { MOTION, finished, play as playAnimation, prefersReducedMotion } from "../../app/ui/motion";

/** Plays one row animation and lets go of it afterwards, so that later drags can move the row again. */
function play(...args: Parameters<typeof playAnimation>): void {
  const animation = playAnimation(...args);
  void finished(animation).then(() => animation?.cancel());
}

export interface RowDrag {
  source: number;
  target: number;
  startY: number;
  dy: number;
  pitch: number;
  middles: number[];
  /** The list's order (ids) when the drag began: once the list is drawn in another order the drag is over. */
  order: string;
  /** Released on a new place: the rows hold still until the list is drawn again. */
  released: boolean;
}

export const LIFT = { dy: -4, scale: 1.04, opacity: 0.65 } as const;
export const DEFAULT_PITCH = 40;
export const REDRAW_WAIT_MS = 3000;
export const ROW_SLIDE_MS = 180;
export const ROW_FOLLOW_MS = 120;
export const LIFT_MS = 200;

/** How far a row that is not dragged moves while the dragged one passes it: one pitch, or none. */
export function rowShift(i: number, drag: Pick<RowDrag, "source" | "target" | "pitch">): number {
  if (i === drag.source) return 0;
  if (drag.source < drag.target && i > drag.source && i <= drag.target) return -drag.pitch;
  if (drag.source > drag.target && i < drag.source && i >= drag.target) return drag.pitch;
  return 0;
}

/** The inline style of row i during a drag (none when no drag is under way). */
export function dragRowStyle(i: number, drag: RowDrag | null, lifting: boolean): React.CSSProperties | undefined {
  if (!drag) return undefined;
  const reduced = prefersReducedMotion();
  if (i === drag.source) {
    return {
      transform: reduced ? `translateY(${drag.dy}px)` : `translateY(${drag.dy + LIFT.dy}px) scale(${LIFT.scale})`,
      opacity: LIFT.opacity,
      zIndex: 5,
      transition: reduced
        ? "opacity 0.2s"
        : `transform ${lifting ? LIFT_MS : ROW_FOLLOW_MS}ms ease-out, opacity ${LIFT_MS}ms, box-shadow ${LIFT_MS}ms`,
    };
  }
  return {
    transform: `translateY(${rowShift(i, drag)}px)`,
    transition: reduced ? "none" : `transform ${ROW_SLIDE_MS}ms ease`,
  };
}

export type Glide = "drop" | "settle" | "cancel" | "reset";

/** Row tops as drawn now (transforms included), by layer id. */
export function visualTops(rows: (HTMLElement | null)[], ids: number[]): Map<number, number> {
  const tops = new Map<number, number>();
  rows.forEach((row, i) => {
    if (row && ids[i] !== undefined) tops.set(ids[i], row.getBoundingClientRect().top);
  });
  return tops;
}

/**
 * Plays every row from its last seen top to where it is drawn now. The row that was dragged keeps its
 * lift at the start: it glides into place on a drop (0.28 s) or settles back (0.15 s); the others
 * follow in 0.15 s; a cancelled drag returns every row in 0.2 s.
 */
export function glideRows(
  rows: (HTMLElement | null)[],
  ids: number[],
  from: Map<number, number>,
  draggedId: number | undefined,
  kind: Glide,
): void {
  rows.forEach((row, i) => {
    const id = ids[i];
    const before = id === undefined ? undefined : from.get(id);
    if (!row || before === undefined) return;
    const dy = before - row.getBoundingClientRect().top;
    const dragged = id === draggedId;
    const duration = kind === "cancel" || kind === "reset" ? 200 : dragged && kind === "drop" ? 280 : 150;
    const start: Keyframe = dragged
      ? { transform: `translateY(${dy}px) scale(${LIFT.scale})`, opacity: LIFT.opacity }
      : { transform: `translateY(${dy}px)`, opacity: 1 };
    if (!dragged && dy === 0) return;
    play(
      row,
      [start, { transform: "none", opacity: 1 }],
      { duration, easing: MOTION.easeOut },
      dragged ? [{ opacity: LIFT.opacity }, { opacity: 1 }] : [],
    );
  });
}

/** A row new in the list fades in from above; a row whose place changed slides from its old place. */
export function enterOrSlide(row: HTMLElement, before: number | undefined, top: number): void {
  if (before === undefined) {
    play(
      row,
      [
        { opacity: 0, transform: "translateY(-8px)" },
        { opacity: 1, transform: "none" },
      ],
      { duration: MOTION.slow },
    );
  } else if (before !== top) {
    play(
      row,
      [
        { opacity: 0.7, transform: `translateY(${before - top}px)` },
        { opacity: 1, transform: "none" },
      ],
      { duration: MOTION.slow },
    );
  }
}

/** The highlighted row glows for 900 ms: it comes in from the left, rings brightly, and the ring fades. */
export function glowRow(row: HTMLElement): void {
  play(
    row,
    [
      { opacity: 0.35, transform: "translateX(-10px)", boxShadow: "0 0 0 0 rgb(var(--dv-primary) / 0)" },
      {
        offset: 0.28,
        opacity: 1,
        transform: "none",
        boxShadow: "0 0 0 3px rgb(255 255 255), 0 0 0 7px rgb(var(--dv-primary) / 0.85)",
      },
      { opacity: 1, transform: "none", boxShadow: "0 0 0 0 rgb(var(--dv-primary) / 0)" },
    ],
    { duration: 900, easing: MOTION.easeOut },
  );
}
