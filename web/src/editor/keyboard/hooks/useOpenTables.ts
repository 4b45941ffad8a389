import { useCallback, useState } from "react";

/** The set of the key panel's open tables ("key-binding", "knob-button", "knob-0-right", …): while it is not
 * empty the panel takes more of the window. */
export function useOpenTables(): [ReadonlySet<string>, (id: string, open: boolean) => void] {
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const setTableOpen = useCallback((id: string, isOpen: boolean) => {
    setOpen((tables) => {
      if (tables.has(id) === isOpen) return tables;
      const next = new Set(tables);
      if (isOpen) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);
  return [open, setTableOpen];
}
