// Every modal dialog of the pages opens through here, so that what floats over the page learns of it:
// hover labels close (their trigger is now under the dialog's backdrop) and toasts come back on top.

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
