import { useLayoutEffect, useState, type RefObject } from "react";

/** Whether an open table in `panel` is squeezed below its own least height, because what the binding shows
 * beside it leaves too little room (a knob's panel in a short window). The panel then lets every part keep
 * its height and scrolls instead of drawing them over one another. It holds until the tables close. */
export function useCrowdedTables(panel: RefObject<HTMLElement | null>, tables: ReadonlySet<string>): boolean {
  const [crowded, setCrowded] = useState(false);
  const open = tables.size > 0;
  useLayoutEffect(() => {
    if (!open) {
      setCrowded(false);
      return;
    }
    const element = panel.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const squeezed = () =>
      [...element.querySelectorAll(".dv-table")].some((table) => table.scrollHeight > table.clientHeight + 1);
    const observer = new ResizeObserver(() => {
      if (squeezed()) setCrowded(true);
    });
    observer.observe(element);
    for (const table of element.querySelectorAll(".dv-table")) observer.observe(table);
    return () => observer.disconnect();
  }, [panel, open, tables]);
  return crowded;
}
