// The backup on this computer: one record per keyboard serial in the page's local storage, written
// and then read back, so the update never starts on a backup that is not really there.
import { backupStorageKey, parseSettingsBackup, serializeSettingsBackup, type SettingsBackup } from "./record";

export type BackupStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

const pageStorage = (): BackupStorage => window.localStorage;

export function persistSettingsBackup(record: SettingsBackup, storage: BackupStorage = pageStorage()): void {
  const text = serializeSettingsBackup(record);
  if (!parseSettingsBackup(text)) throw new Error("Invalid backup data");
  const key = backupStorageKey(record.deviceSerial);
  storage.setItem(key, text);
  if (storage.getItem(key) !== text) throw new Error("Backup could not be verified on this computer");
}

export function pendingSettingsBackup(
  serial: string | null | undefined,
  storage?: BackupStorage,
): SettingsBackup | null {
  try {
    return parseSettingsBackup((storage ?? pageStorage()).getItem(backupStorageKey(serial)));
  } catch {
    return null;
  }
}

export function markSettingsBackupReady(
  ready: boolean,
  serial: string | null | undefined,
  storage?: BackupStorage,
): void {
  try {
    const store = storage ?? pageStorage();
    const record = pendingSettingsBackup(serial, store);
    if (record) store.setItem(backupStorageKey(serial), serializeSettingsBackup({ ...record, restoreReady: ready }));
  } catch (error) {
    console.error("Could not mark the settings backup", error);
  }
}

export function discardSettingsBackup(serial: string | null | undefined, storage: BackupStorage = pageStorage()): void {
  const key = backupStorageKey(serial);
  storage.removeItem(key);
  if (storage.getItem(key) !== null) throw new Error("Backup could not be removed from this computer");
}

/** Offers the record as a file through the browser's download. */
export function downloadSettingsBackup(record: SettingsBackup): void {
  const blob = new Blob([serializeSettingsBackup(record, 2)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = `dorvalink-layers-${record.deviceSerial || "keyboard"}-${record.capturedAt.slice(0, 10)}.json`;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1_000);
}
