// A hover label: it opens once the pointer has rested on the content for 400 ms (or the content has
// keyboard focus), closes 300 ms after the pointer leaves, and sits 6 px from the content. It is drawn
// over the whole page, so a scrolling or clipping parent never cuts it.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export const TOOLTIP_OPEN_MS = 400;
export const TOOLTIP_CLOSE_MS = 300;
export const TOOLTIP_GAP_PX = 6;
const EDGE_PX = 4;

export interface TooltipProps {
  label: string;
  children: ReactNode;
  className?: string;
}

/** Focus from the keyboard (not from a click) shows the label too. */
function focusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return false;
  }
}

export function Tooltip({ label, children, className }: TooltipProps) {
  const id = useId();
  const anchor = useRef<HTMLSpanElement>(null);
  const bubble = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  useEffect(() => () => clearTimeout(timer.current), []);
  const later = (next: boolean, ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(next), ms);
  };
  const close = () => {
    clearTimeout(timer.current);
    setOpen(false);
  };

  // Above the content when there is room, else below; kept inside the window.
  useLayoutEffect(() => {
    if (!open || !anchor.current || !bubble.current) {
      setPlace(null);
      return;
    }
    const a = anchor.current.getBoundingClientRect();
    const b = bubble.current.getBoundingClientRect();
    const above = a.top - TOOLTIP_GAP_PX - b.height;
    const top = above >= EDGE_PX ? above : a.bottom + TOOLTIP_GAP_PX;
    const left = Math.min(Math.max(EDGE_PX, a.left + a.width / 2 - b.width / 2), window.innerWidth - b.width - EDGE_PX);
    setPlace({ top, left });
  }, [open, label]);

  return (
    <span
      ref={anchor}
      className={["dv-tooltip-anchor", className].filter(Boolean).join(" ")}
      aria-describedby={open ? id : undefined}
      onPointerEnter={() => later(true, TOOLTIP_OPEN_MS)}
      onPointerMove={() => {
        if (!open) later(true, TOOLTIP_OPEN_MS);
      }}
      onPointerLeave={() => later(false, TOOLTIP_CLOSE_MS)}
      onPointerDown={close}
      onFocus={(event) => {
        if (focusVisible(event.target)) later(true, TOOLTIP_OPEN_MS);
      }}
      onBlur={close}
      onKeyDown={(event) => {
        if (event.key === "Escape" && open) close();
      }}
    >
      {children}
      {open
        ? createPortal(
            <div
              ref={bubble}
              id={id}
              role="tooltip"
              className="dv-tooltip"
              data-placed={place ? "" : undefined}
              style={place ? { top: place.top, left: place.left } : undefined}
            >
              {label}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
