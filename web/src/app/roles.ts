export type WindowKind = string | null;

/** The page's role, from the `window` query parameter; read once, a loaded page never changes role. */
export function readWindowKind(search: string): WindowKind {
  return new URLSearchParams(search).get("window");
}

export const isFloatingKind = (kind: WindowKind) => kind === "floating" || kind === "floating-detail";

export const windowKind: WindowKind = typeof window === "undefined" ? null : readWindowKind(window.location.search);
export const isFloatingWindow = isFloatingKind(windowKind);
