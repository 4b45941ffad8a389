// Mouse drag scrolling of a horizontal strip. Touch and pen keep the native scrolling. A drag starts
// 5 px from the press; the release that ends it must not press the button under the pointer.
import { useCallback, useRef, useState, type PointerEvent } from "react";

export const DRAG_THRESHOLD_PX = 5;

interface DragRecord {
  pointerId: number;
  startX: number;
  startScroll: number;
  dragging: boolean;
}

export interface DragScroll {
  dragging: boolean;
  /** True while a press belongs to a drag; press handlers inside the strip ignore it. */
  swallowing: () => boolean;
  handlers: {
    onPointerDown: (e: PointerEvent<HTMLElement>) => void;
    onPointerMove: (e: PointerEvent<HTMLElement>) => void;
    onPointerUp: (e: PointerEvent<HTMLElement>) => void;
    onPointerCancel: (e: PointerEvent<HTMLElement>) => void;
    onPointerLeave: (e: PointerEvent<HTMLElement>) => void;
    onLostPointerCapture: (e: PointerEvent<HTMLElement>) => void;
    onClickCapture: (e: React.MouseEvent<HTMLElement>) => void;
  };
}

export function useDragScroll(): DragScroll {
  const record = useRef<DragRecord | null>(null);
  const swallow = useRef(false);
  const [dragging, setDragging] = useState(false);

  const end = useCallback((e: PointerEvent<HTMLElement>, cancelPress: boolean) => {
    const rec = record.current;
    if (!rec || rec.pointerId !== e.pointerId) return;
    record.current = null;
    setDragging(false);
    if (e.currentTarget.hasPointerCapture?.(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    if (rec.dragging && cancelPress) {
      e.preventDefault();
      e.stopPropagation();
      // The click that follows this release still belongs to the drag.
      setTimeout(() => {
        swallow.current = false;
      }, 0);
    } else if (rec.dragging) {
      swallow.current = false;
    }
  }, []);

  const handlers: DragScroll["handlers"] = {
    onPointerDown: (e) => {
      if (e.pointerType !== "mouse" || e.button !== 0) return;
      record.current = {
        pointerId: e.pointerId,
        startX: e.clientX,
        startScroll: e.currentTarget.scrollLeft,
        dragging: false,
      };
    },
    onPointerMove: (e) => {
      const rec = record.current;
      if (!rec || rec.pointerId !== e.pointerId) return;
      const dx = e.clientX - rec.startX;
      if (!rec.dragging) {
        if (Math.abs(dx) < DRAG_THRESHOLD_PX) return;
        rec.dragging = true;
        swallow.current = true;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        setDragging(true);
      }
      e.currentTarget.scrollLeft = rec.startScroll - dx;
      e.preventDefault();
    },
    onPointerUp: (e) => end(e, true),
    onPointerCancel: (e) => end(e, true),
    onPointerLeave: (e) => {
      if (record.current && !record.current.dragging && record.current.pointerId === e.pointerId) record.current = null;
    },
    onLostPointerCapture: (e) => end(e, false),
    onClickCapture: (e) => {
      if (!swallow.current) return;
      e.preventDefault();
      e.stopPropagation();
    },
  };

  return { dragging, swallowing: () => swallow.current, handlers };
}
