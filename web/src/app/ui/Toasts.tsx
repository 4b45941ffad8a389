import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";
import { CircleAlert, CircleCheck, Info, X } from "lucide-react";
import { MOTION, finished, play } from "./motion";
import { useI18n } from "../../i18n";

export type ToastKind = "error" | "success" | "info";

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
  sticky?: boolean;
}

export interface ShowToastOptions {
  sticky?: boolean;
}

type ShowToast = (message: string, kind?: ToastKind, options?: ShowToastOptions) => void;

export const TOAST_DURATION_MS: Record<ToastKind, number> = { error: 5000, success: 3000, info: 3000 };

const ToastContext = createContext<{ showToast: ShowToast }>({ showToast: () => {} });

export function useToast(): { showToast: ShowToast } {
  return useContext(ToastContext);
}

const ENTER: Keyframe[] = [
  { opacity: 0, transform: "translateY(10px) scale(0.98)" },
  { opacity: 1, transform: "translateY(0) scale(1)" },
];
const LEAVE: Keyframe[] = [
  { opacity: 1, transform: "translateY(0) scale(1)" },
  { opacity: 0, transform: "translateY(6px) scale(0.98)" },
];

const ICONS = { error: CircleAlert, success: CircleCheck, info: Info } as const;

function ToastItem({ toast, onGone }: { toast: Toast; onGone: (id: number) => void }) {
  const { t } = useI18n();
  const ref = useRef<HTMLDivElement>(null);
  const leaving = useRef(false);

  const dismiss = useCallback(async () => {
    if (leaving.current) return;
    leaving.current = true;
    await finished(play(ref.current, LEAVE, { duration: MOTION.fast, easing: MOTION.easeIn }));
    onGone(toast.id);
  }, [onGone, toast.id]);

  useEffect(() => {
    play(ref.current, ENTER, { duration: MOTION.base, easing: MOTION.easeOut });
    if (toast.sticky) return;
    const timer = setTimeout(() => void dismiss(), TOAST_DURATION_MS[toast.kind]);
    return () => clearTimeout(timer);
  }, [dismiss, toast.kind, toast.sticky]);

  const Icon = ICONS[toast.kind];
  return (
    <div
      ref={ref}
      className={`dv-toast dv-toast--${toast.kind}`}
      role={toast.kind === "error" ? "alert" : "status"}
      data-toast-id={toast.id}
    >
      <Icon className="dv-toast__icon" aria-hidden="true" size={18} />
      <span className="dv-toast__message">{toast.message}</span>
      <button type="button" className="dv-toast__close" aria-label={t("commonClose")} onClick={() => void dismiss()}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

const isModal = (dialog: Element): boolean => {
  try {
    return dialog.matches(":modal");
  } catch {
    return false; // no :modal support: treat it as modeless
  }
};

/**
 * Where the toast stack lives: inside the modal dialog opened last, if one is open, else the body.
 * Everything outside an open modal <dialog> is inert and lies beneath its backdrop in the browser's
 * top layer, so a stack outside it could be neither read well nor closed.
 */
function useToastHost(): Element {
  const [host, setHost] = useState<Element>(() => document.body);
  useEffect(() => {
    let opened: Element[] = [...document.querySelectorAll("dialog[open]")].filter(isModal);
    const observer = new MutationObserver((changes) => {
      // A dialog may close, or leave the document while open (its owner unmounts it).
      opened = opened.filter((dialog) => dialog.isConnected && dialog.hasAttribute("open"));
      for (const { type, target } of changes) {
        if (type !== "attributes" || !(target instanceof HTMLDialogElement) || !target.open) continue;
        if (!opened.includes(target) && isModal(target)) opened.push(target);
      }
      setHost(opened.at(-1) ?? document.body);
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["open"] });
    setHost(opened.at(-1) ?? document.body);
    return () => observer.disconnect();
  }, []);
  return host;
}

/**
 * Shows the stack as a manual popover, so that it lies over its dialog in the top layer too. Where
 * popovers are unknown the stack stays an ordinary element.
 */
function useTopLayer(ref: RefObject<HTMLDivElement | null>, host: Element, count: number) {
  useEffect(() => {
    const stack = ref.current;
    if (!stack?.isConnected || typeof stack.showPopover !== "function") return;
    stack.popover = "manual";
    if (stack.matches(":popover-open")) stack.hidePopover();
    if (count > 0) stack.showPopover();
  }, [ref, host, count]);
}

/** Holds every toast of the page; all show at once, oldest on top. */
export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(1);
  const stack = useRef<HTMLDivElement>(null);
  const host = useToastHost();
  useTopLayer(stack, host, toasts.length);

  const showToast = useCallback<ShowToast>((message, kind = "info", options = {}) => {
    const toast: Toast = { id: nextId.current++, message, kind, ...(options.sticky ? { sticky: true } : {}) };
    setToasts((list) => [...list, toast]);
  }, []);
  const remove = useCallback((id: number) => setToasts((list) => list.filter((t) => t.id !== id)), []);
  const value = useMemo(() => ({ showToast }), [showToast]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      {createPortal(
        <div ref={stack} className="dv-toasts" aria-live="polite">
          {toasts.map((toast) => (
            <ToastItem key={toast.id} toast={toast} onGone={remove} />
          ))}
        </div>,
        host,
      )}
    </ToastContext.Provider>
  );
}
