// A button with the house hover label (never the browser's own title label, which WebKitGTK draws as
// a window of its own that can stay over the dialog the press opened, and which looks unlike ours).
import { useCallback, useRef, type ComponentPropsWithRef, type Ref } from "react";
import { useTooltip, type TooltipTriggerProps } from "./Tooltip";

export interface TooltipButtonProps extends Omit<ComponentPropsWithRef<"button">, "title" | "type"> {
  /** The hover text, or null for none. */
  tip: string | null;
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

export function TooltipButton({ tip, ref, children, ...button }: TooltipButtonProps) {
  const own = useRef<HTMLButtonElement>(null);
  const attach = useCallback(
    (element: HTMLButtonElement | null) => {
      own.current = element;
      setRef(ref, element);
    },
    [ref],
  );
  const { trigger, bubble } = useTooltip(tip ?? "", own);
  // The caller's handlers run first, then the label's.
  const handlers: Partial<Record<TriggerHandler, (event: never) => void>> = {};
  if (tip !== null) {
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
        // A label that only repeats the button's name describes nothing.
        aria-describedby={tip !== button["aria-label"] ? trigger["aria-describedby"] : undefined}
        {...button}
        {...handlers}
        ref={attach}
      >
        {children}
      </button>
      {tip !== null && bubble}
    </>
  );
}
