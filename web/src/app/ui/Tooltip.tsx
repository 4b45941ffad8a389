// A hover label: it opens once the pointer has rested on the content for 400 ms (or the content has
// keyboard focus), closes 300 ms after the pointer leaves, and sits 6 px from the content. It is drawn
// in the page's top layer, so neither a clipping parent nor the dialog holding the content covers it.
// Pressing the content closes it until the pointer comes back, and so does any dialog opening: a label
// must never stay over what the press brought up. The focus a closing dialog hands back opens none.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { focusHandedBack, onDialogOpened } from "./dialogOpened";

export const TOOLTIP_OPEN_MS = 400;
export const TOOLTIP_CLOSE_MS = 300;
export const TOOLTIP_GAP_PX = 6;
const EDGE_PX = 4;
// Where the top layer is missing the label is an ordinary fixed box above the page.
const topLayer = typeof HTMLElement !== "undefined" && typeof HTMLElement.prototype.showPopover === "function";

export interface TooltipProps {
  /** The label; an empty one shows nothing. */
  label: string;
  children: ReactNode;
  className?: string;
  style?: CSSProperties;
}

/** Focus from the keyboard (not from a click) shows the label too. */
function focusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return false;
  }
}

/** The handlers the label's trigger carries. */
export interface TooltipTriggerProps {
  "aria-describedby"?: string;
  onPointerEnter: () => void;
  onPointerMove: () => void;
  onPointerLeave: () => void;
  onPointerDown: () => void;
  onFocus: (event: FocusEvent) => void;
  onBlur: () => void;
  onKeyDown: (event: KeyboardEvent) => void;
}

/** A hover label for the element behind `anchor`: the props to spread on it and the label to render
 * beside it (drawn into the page's body). */
export function useTooltip(
  label: string,
  anchor: RefObject<Element | null>,
): { trigger: TooltipTriggerProps; bubble: ReactNode } {
  const id = useId();
  const bubble = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  // Pressed and not yet left: the label stays closed however the pointer moves on the content.
  const pressed = useRef(false);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  useEffect(() => () => clearTimeout(timer.current), []);
  const later = (next: boolean, ms: number) => {
    clearTimeout(timer.current);
    if (next && (pressed.current || !label)) return;
    timer.current = setTimeout(() => setOpen(next), ms);
  };
  const close = () => {
    clearTimeout(timer.current);
    setOpen(false);
  };

  useEffect(() => onDialogOpened(close), []);

  // Above the content when there is room, else below; kept inside the window.
  useLayoutEffect(() => {
    const b = bubble.current;
    if (!open || !anchor.current || !b) {
      setPlace(null);
      return;
    }
    if (topLayer && !b.matches(":popover-open")) b.showPopover();
    const a = anchor.current.getBoundingClientRect();
    const box = b.getBoundingClientRect();
    const above = a.top - TOOLTIP_GAP_PX - box.height;
    const top = above >= EDGE_PX ? above : a.bottom + TOOLTIP_GAP_PX;
    const left = Math.min(
      Math.max(EDGE_PX, a.left + a.width / 2 - box.width / 2),
      window.innerWidth - box.width - EDGE_PX,
    );
    setPlace({ top, left });
  }, [open, label, anchor]);

  return {
    trigger: {
      "aria-describedby": open ? id : undefined,
      onPointerEnter: () => later(true, TOOLTIP_OPEN_MS),
      onPointerMove: () => {
        if (!open) later(true, TOOLTIP_OPEN_MS);
      },
      onPointerLeave: () => {
        pressed.current = false;
        later(false, TOOLTIP_CLOSE_MS);
      },
      onPointerDown: () => {
        pressed.current = true;
        close();
      },
      onFocus: (event) => {
        if (focusVisible(event.target) && !focusHandedBack()) later(true, TOOLTIP_OPEN_MS);
      },
      onBlur: close,
      onKeyDown: (event) => {
        if (open && (event.key === "Escape" || event.key === "Enter" || event.key === " ")) close();
      },
    },
    bubble: open
      ? createPortal(
          <div
            ref={bubble}
            id={id}
            role="tooltip"
            popover={topLayer ? "manual" : undefined}
            className="dv-tooltip"
            data-placed={place ? "" : undefined}
            style={place ? { top: place.top, left: place.left } : undefined}
          >
            {label}
          </div>,
          document.body,
        )
      : null,
  };
}

export function Tooltip({ label, children, className, style }: TooltipProps) {
  const anchor = useRef<HTMLSpanElement>(null);
  const { trigger, bubble } = useTooltip(label, anchor);
  return (
    <span
      ref={anchor}
      className={["dv-tooltip-anchor", className].filter(Boolean).join(" ")}
      style={style}
      {...trigger}
    >
      {children}
      {bubble}
    </span>
  );
}
