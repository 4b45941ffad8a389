// A button that shows only an icon: its label names it for screen readers and, unless a tooltip
// around it shows the label, in the house hover label (never the browser's own title label, which
// WebKitGTK draws as a window of its own that can stay over the dialog the press opened).
import { useCallback, useRef, type ComponentPropsWithRef, type ReactNode, type Ref } from "react";
import { useTooltip, type TooltipTriggerProps } from "./Tooltip";

export interface IconButtonProps extends Omit<ComponentPropsWithRef<"button">, "aria-label" | "title" | "type"> {
  label: string;
  /** The hover text: the label by default, another text, or null for none (a Tooltip around it shows it). */
  title?: string | null;
  /** The smaller size of the buttons inside list rows. */
  small?: boolean;
  children: ReactNode;
}

type TriggerHandler = Exclude<keyof TooltipTriggerProps, "aria-describedby">;
const TRIGGER_HANDLERS: readonly TriggerHandler[] = [
  "onPointerEnter",
  "onPointerMove",
  "onPointerLeave",
  "onPointerDown",
  "onFocus",
  "onBlur",
  "onKeyDown",
];

function setRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) ref.current = value;
}

export function IconButton({
  label,
  title = label,
  small = false,
  className,
  children,
  ref,
  ...button
}: IconButtonProps) {
  const own = useRef<HTMLButtonElement>(null);
  const attach = useCallback(
    (element: HTMLButtonElement | null) => {
      own.current = element;
      setRef(ref, element);
    },
    [ref],
  );
  const { trigger, bubble } = useTooltip(title ?? "", own);
  const classes = ["dv-icon-btn", small && "dv-icon-btn--small", className].filter(Boolean).join(" ");
  // The caller's handlers run first, then the label's.
  const handlers: Partial<Record<TriggerHandler, (event: never) => void>> = {};
  if (title !== null) {
    for (const name of TRIGGER_HANDLERS) {
      const theirs = button[name] as ((event: unknown) => void) | undefined;
      const mine = trigger[name] as (event: unknown) => void;
      handlers[name] = (event: unknown) => {
        theirs?.(event);
        mine(event);
      };
    }
  }
  return (
    <>
      <button
        type="button"
        className={classes}
        aria-label={label}
        aria-describedby={title !== label ? trigger["aria-describedby"] : undefined}
        {...button}
        {...handlers}
        ref={attach}
      >
        {children}
      </button>
      {title !== null && bubble}
    </>
  );
}
