/** The look shared by key caps and table tiles. */
export function keySurfaceClassName(selected: boolean, disabled: boolean): string {
  return ["dv-key-surface", selected && "dv-key-surface--selected", disabled && "dv-key-surface--disabled"]
    .filter(Boolean)
    .join(" ");
}
