// Every modal dialog of the pages opens through here, so that what floats over the page learns of it:
// hover labels close (their trigger is now under the dialog's backdrop) and toasts come back on top.
// A closed dialog hands the focus back to what held it before (its button) through here too; a hover
// label does not open for that focus, as the user did not come to the button.

export const DIALOG_OPENED = "dv-dialog-opened";

/** Opens `dialog` modally (or just marks it open where modal dialogs are not supported) and says so. */
export function showModalDialog(dialog: HTMLDialogElement): void {
  try {
    dialog.showModal();
  } catch {
    dialog.setAttribute("open", "");
  }
  dialog.ownerDocument.dispatchEvent(new Event(DIALOG_OPENED));
}

/** Calls `handler` each time a dialog opens; returns the unsubscribe. */
export function onDialogOpened(handler: () => void, doc: Document = document): () => void {
  doc.addEventListener(DIALOG_OPENED, handler);
  return () => doc.removeEventListener(DIALOG_OPENED, handler);
}

let handingBack = false;

/** Runs `move` (a dialog's close, a focus call) as the hand-back of the focus after a dialog. */
export function asFocusHandBack(move: () => void): void {
  handingBack = true;
  try {
    move();
  } finally {
    handingBack = false;
  }
}

/** Whether the focus now arriving is handed back by a closing dialog. */
export const focusHandedBack = (): boolean => handingBack;

/** Focuses `opener` after its dialog closed, unless the focus went elsewhere meanwhile or it is gone. */
export function handFocusBack(opener: Element | null | undefined, dialog: HTMLDialogElement): void {
  const active = dialog.ownerDocument.activeElement;
  const lost = !active || active === dialog.ownerDocument.body || dialog.contains(active) || !active.isConnected;
  if (!lost || !(opener instanceof HTMLElement) || !opener.isConnected) return;
  asFocusHandBack(() => opener.focus({ preventScroll: true }));
}
