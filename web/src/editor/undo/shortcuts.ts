export type ShortcutAction = "undo" | "redo" | null;

export interface ShortcutEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

function isTextField(target: EventTarget | null): boolean {
  if (!target || typeof (target as HTMLElement).tagName !== "string") return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  return (
    tag === "input" || tag === "textarea" || el.isContentEditable || el.getAttribute?.("contenteditable") === "true"
  );
}

/** Which history action a key press asks for, given what can be done now. */
export function shortcutAction(e: ShortcutEvent, canUndo: boolean, canRedo: boolean): ShortcutAction {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || isTextField(e.target)) return null;
  const key = e.key.toLowerCase();
  if (key === "z") {
    if (e.shiftKey) return canRedo ? "redo" : null;
    return canUndo ? "undo" : null;
  }
  if (key === "y") return canRedo ? "redo" : null;
  return null;
}

/** True when the key press is one of ours, so its default action is suppressed even when nothing runs. */
export function isHistoryShortcut(e: ShortcutEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || isTextField(e.target)) return false;
  const key = e.key.toLowerCase();
  return key === "z" || key === "y";
}
