import type { BusyCause } from "../../bridge/commands";
import type { DeviceEntry } from "../keyboardLink";

const KNOWN_KINDS = new Set<string>(["studio", "monitor", "busy", "other"]);
const KNOWN_CAUSES = new Set<string>(["connected", "monitor", "noAccess", "held", "other"] satisfies BusyCause[]);

/**
 * Reads what the native side listed into entries the dialog can show: anything without a port name is
 * dropped (it cannot be opened), a repeated port keeps its first entry, an unknown kind counts as
 * "other", an empty label shows the port name, a busy reason is text or nothing, and a busy cause is
 * one the page knows or absent.
 */
export function normalizeEntries(raw: unknown): DeviceEntry[] {
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const out: DeviceEntry[] = [];
  for (const item of raw) {
    if (!item || typeof item !== "object") continue;
    const e = item as Record<string, unknown>;
    const id = typeof e.id === "string" ? e.id : typeof e.id === "number" ? String(e.id) : "";
    if (!id.trim() || seen.has(id)) continue;
    seen.add(id);
    const label = typeof e.label === "string" && e.label.trim() ? e.label : id;
    const kind = (typeof e.kind === "string" && KNOWN_KINDS.has(e.kind) ? e.kind : "other") as DeviceEntry["kind"];
    const busyReason = typeof e.busyReason === "string" && e.busyReason.trim() ? e.busyReason : null;
    const entry: DeviceEntry = { label, id, kind, busyReason, connected: e.connected === true };
    if (typeof e.busyCause === "string" && KNOWN_CAUSES.has(e.busyCause)) entry.busyCause = e.busyCause as BusyCause;
    out.push(entry);
  }
  return out;
}

export const isFreeStudio = (e: DeviceEntry) => e.kind === "studio" && !e.connected;
export const isBusy = (e: DeviceEntry) => e.kind === "busy" || e.busyReason !== null;
export const heldByMonitor = (e: DeviceEntry) => e.busyCause === "monitor";

/** What follows the label in a row: the connected mark or, for a port that is not ours, why it is busy. */
export function rowSuffix(e: DeviceEntry, connectedText: string): string {
  if (e.connected) return `（${connectedText}）`;
  if (e.busyReason) return `（${e.busyReason}）`;
  return "";
}

/** `where` names the device's place: its port, or for a Bluetooth device the channel. */
export const rowAccessibleName = (e: DeviceEntry, where = e.id) => `${e.label}（${where}）`;
export const rowTooltip = (e: DeviceEntry, where = e.id) => `${e.label} · ${where}`;
