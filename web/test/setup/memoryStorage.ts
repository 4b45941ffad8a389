import type { BackupStorage } from "../../src/setup/settings_backup";

/** A backup store in memory; `map` shows the tests what was written. */
export function memoryStorage(): BackupStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
    removeItem: (k) => void map.delete(k),
  };
}
