import type { MonitorIntegrity } from "../../bridge/commands/monitor";
import type { Translate } from "../../i18n";

export type { MonitorIntegrity };

export interface ResultLine {
  ok: boolean;
  text: string;
}

/** The one-line summary of an incomplete monitor install; names are joined by "、" in every language. */
export function integritySummary(record: MonitorIntegrity, t: Translate): string {
  const parts: string[] = [];
  if (record.missing.length) parts.push(`${t("monitorIntegrityMissing")} ${record.missing.join("、")}`);
  if (record.modified.length) parts.push(`${t("monitorIntegrityModified")} ${record.modified.join("、")}`);
  return parts.join(" ");
}

export function readIntegrity(value: unknown): MonitorIntegrity {
  const v = (value ?? {}) as Record<string, unknown>;
  const names = (x: unknown) => (Array.isArray(x) ? x.map((n) => String(n)) : []);
  return { ok: v.ok === true, missing: names(v.missing), modified: names(v.modified) };
}

export function resultFor(record: MonitorIntegrity, t: Translate): ResultLine {
  return record.ok ? { ok: true, text: t("monitorIntegrityOk") } : { ok: false, text: integritySummary(record, t) };
}

export function batteryText(battery: { level: number; valid: boolean }, t: Translate): string {
  return `${t("batteryLabel")}: ${battery.valid ? `${battery.level}%` : t("batteryAbnormal")}`;
}
