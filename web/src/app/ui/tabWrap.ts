// The window is the whole page: Tab past the last control comes back to the first (and Shift+Tab
// before the first goes to the last) instead of leaving the page for a focus nobody sees. Inside an
// open modal dialog the same holds for the dialog's own controls.
const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

/** The controls Tab reaches inside `scope`, in document order (none of a positive tab order here). */
export function tabStops(scope: Element): HTMLElement[] {
  return [...scope.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.closest("[inert]") && el.getClientRects().length > 0,
  );
}

/** The open modal dialog on top, else the body. */
function focusScope(doc: Document): Element {
  const dialogs = [...doc.querySelectorAll<HTMLDialogElement>("dialog[open]")].filter((d) => {
    try {
      return d.matches(":modal");
    } catch {
      return false;
    }
  });
  return dialogs.at(-1) ?? doc.body;
}

/** Keeps Tab inside the page; returns the function that stops it. */
export function wrapTabFocus(doc: Document = document): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = tabStops(focusScope(doc));
    if (stops.length === 0) return;
    const active = doc.activeElement;
    const first = stops[0];
    const last = stops[stops.length - 1];
    const next = event.shiftKey ? (active === first ? last : null) : active === last ? first : null;
    if (!next) return;
    event.preventDefault();
    next.focus();
  };
  doc.addEventListener("keydown", onKeyDown);
  return () => doc.removeEventListener("keydown", onKeyDown);
}
