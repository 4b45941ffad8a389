import { useEffect, useRef } from "react";
import { asFocusHandBack, handFocusBack, showModalDialog } from "./dialogOpened";
import { MOTION, finished, play } from "./motion";

const SHOW_FRAMES: Keyframe[] = [
  { opacity: 0, transform: "translateY(8px) scale(0.97)" },
  { opacity: 1, transform: "translateY(0) scale(1)" },
];
const HIDE_FRAMES: Keyframe[] = [
  { opacity: 1, transform: "translateY(0) scale(1)" },
  { opacity: 0, transform: "translateY(6px) scale(0.98)" },
];

/** The exit animation of each dialog that is closing. */
const exits = new WeakMap<HTMLDialogElement, Animation | undefined>();
/** What held the focus when each open dialog opened: it gets the focus back when the dialog closes. */
const openers = new WeakMap<HTMLDialogElement, Element | null>();

/** Closes `dialog` now and hands the focus back to its opener. */
function closeNow(dialog: HTMLDialogElement): void {
  asFocusHandBack(() => {
    if (typeof dialog.close === "function") dialog.close();
    else {
      dialog.removeAttribute("open");
      dialog.dispatchEvent(new Event("close"));
    }
  });
  handFocusBack(openers.get(dialog), dialog);
  openers.delete(dialog);
}

function show(dialog: HTMLDialogElement): void {
  if (dialog.dataset.dvClosing === "1") {
    // Opened again while its exit was playing: stay open instead of closing when the exit ends.
    delete dialog.dataset.dvClosing;
    exits.get(dialog)?.cancel();
    play(dialog, SHOW_FRAMES, { duration: MOTION.slow, easing: MOTION.easeOut }, [{ opacity: 0 }, { opacity: 1 }]);
    return;
  }
  if (dialog.open) return;
  openers.set(dialog, dialog.ownerDocument.activeElement);
  showModalDialog(dialog);
  // Start with the dialog itself focused rather than its first button, so no focus ring flashes on open.
  dialog.focus({ preventScroll: true });
  play(dialog, SHOW_FRAMES, { duration: MOTION.slow, easing: MOTION.easeOut }, [{ opacity: 0 }, { opacity: 1 }]);
}

export async function hideModal(dialog: HTMLDialogElement): Promise<void> {
  if (!dialog.open || dialog.dataset.dvClosing === "1") return;
  dialog.dataset.dvClosing = "1";
  const animation = play(dialog, HIDE_FRAMES, { duration: MOTION.fast, easing: MOTION.easeIn }, [
    { opacity: 1 },
    { opacity: 0 },
  ]);
  exits.set(dialog, animation);
  await finished(animation);
  exits.delete(dialog);
  if (dialog.dataset.dvClosing !== "1") return;
  delete dialog.dataset.dvClosing;
  animation?.cancel();
  closeNow(dialog);
}

/**
 * Drives a native <dialog>: shown modally while `open`, hidden otherwise. A dismissal (Escape, or an
 * outside press when allowed) closes the element first; the owner learns of it from the close event.
 */
export function useModalRef(open: boolean, dismissOnOutsidePress = false, dismissible?: boolean) {
  const ref = useRef<HTMLDialogElement>(null);
  const canDismiss = dismissible !== false;

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;

    const onCancel = (event: Event) => {
      event.preventDefault();
      if (canDismiss) void hideModal(dialog);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !canDismiss || !dialog.open) return;
      event.preventDefault();
      event.stopPropagation();
      void hideModal(dialog);
    };
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target || typeof target.getBoundingClientRect !== "function") return;
      const box = target.getBoundingClientRect();
      const outside =
        event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
      if (outside && target === dialog) void hideModal(dialog);
    };

    dialog.addEventListener("cancel", onCancel);
    document.addEventListener("keydown", onKeyDown, true);
    const outsideActive = open && dismissOnOutsidePress;
    if (outsideActive) document.addEventListener("mousedown", onMouseDown);

    if (open) show(dialog);
    else void hideModal(dialog);

    return () => {
      dialog.removeEventListener("cancel", onCancel);
      document.removeEventListener("keydown", onKeyDown, true);
      if (outsideActive) document.removeEventListener("mousedown", onMouseDown);
    };
  }, [open, dismissOnOutsidePress, canDismiss]);

  // A dialog whose owner goes away while it is open (the usual end of a dialog drawn only while
  // needed) closes first, so the focus can go back to what opened it.
  useEffect(() => {
    const dialog = ref.current;
    return () => {
      if (dialog?.open) closeNow(dialog);
    };
  }, []);

  return ref;
}
