// Token counts as the panel and the calendar show them: the short form, month keys, the month grid,
// shares of a scope and the donut's arcs.
import { htmlLang } from "../../i18n";
import { HARNESS_LIST, MONITOR_HARNESS_LIST, type HarnessEntry } from "../harness";
import type { HarnessTokenCounts, TokenHistoryByDay } from "../monitorHttp";

/** Chart colours by position in `HARNESS_LIST`. */
export const HARNESS_COLORS = ["#3b82f6", "#22c55e", "#f59e0b", "#a855f7", "#ef4444", "#14b8a6", "#eab308"] as const;

export const DONUT_RADIUS = 44;
export const DONUT_CIRCUMFERENCE = 2 * Math.PI * DONUT_RADIUS;
export const DONUT_WIDTH = 14;

export const WEEKDAYS_ZH = ["日", "一", "二", "三", "四", "五", "六"] as const;
export const WEEKDAYS_EN = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

/** "-" for no count; 1.0M and 10.0k upwards; smaller counts with the language's digit grouping. */
export function formatTokens(count: number | undefined, lang = "zh"): string {
  if (count === undefined) return "-";
  if (count >= 1_000_000) return `${(count / 1_000_000).toFixed(1)}M`;
  if (count >= 10_000) return `${(count / 1_000).toFixed(1)}k`;
  return new Intl.NumberFormat(htmlLang(lang)).format(count);
}

const two = (n: number) => String(n).padStart(2, "0");

/** The key of a local day as the monitor writes it: "yyyy-MM-dd". */
export function dayKey(year: number, monthIndex: number, day: number): string {
  return `${year}-${two(monthIndex + 1)}-${two(day)}`;
}

/** The local month `offset` months from the one `now` lies in. */
export function monthAt(offset = 0, now = new Date()): { year: number; monthIndex: number } {
  const first = new Date(now.getFullYear(), now.getMonth() + offset, 1);
  return { year: first.getFullYear(), monthIndex: first.getMonth() };
}

/** "yyyy-MM" of the current local month plus `offset`. */
export function monthKey(offset = 0, now = new Date()): string {
  const { year, monthIndex } = monthAt(offset, now);
  return `${year}-${two(monthIndex + 1)}`;
}

export function mergeTokenTotals(into: HarnessTokenCounts, counts: HarnessTokenCounts): HarnessTokenCounts {
  for (const [id, n] of Object.entries(counts)) if (typeof n === "number") into[id] = (into[id] ?? 0) + n;
  return into;
}

export function totalOf(counts: HarnessTokenCounts | undefined): number {
  return counts ? Object.values(counts).reduce<number>((sum, n) => sum + (n ?? 0), 0) : 0;
}

/** Month key -> the counts summed over that month's days. */
export function byMonthOf(byDay: TokenHistoryByDay | null): Record<string, HarnessTokenCounts> {
  const months: Record<string, HarnessTokenCounts> = {};
  for (const [day, counts] of Object.entries(byDay ?? {})) {
    const key = day.slice(0, 7);
    months[key] = mergeTokenTotals(Object.hasOwn(months, key) ? months[key] : {}, counts);
  }
  return months;
}

export function colorOf(id: string): string {
  const index = HARNESS_LIST.findIndex((h) => h.id === id);
  return index < 0 ? HARNESS_COLORS[HARNESS_COLORS.length - 1] : HARNESS_COLORS[index % HARNESS_COLORS.length];
}

export interface MonthGrid {
  /** Blank cells before day 1 (its weekday, Sunday 0). */
  blanks: number;
  days: Array<{ day: number; key: string }>;
}

export function monthGrid(year: number, monthIndex: number): MonthGrid {
  const length = new Date(year, monthIndex + 1, 0).getDate();
  return {
    blanks: new Date(year, monthIndex, 1).getDay(),
    days: Array.from({ length }, (_, i) => ({ day: i + 1, key: dayKey(year, monthIndex, i + 1) })),
  };
}

/** "2026年1月" in Chinese, else the locale "en"'s "January 2026". */
export function monthTitle(year: number, monthIndex: number, lang: string): string {
  if (lang === "zh") return `${year}年${monthIndex + 1}月`;
  return new Date(year, monthIndex, 1).toLocaleDateString("en", { month: "long", year: "numeric" });
}

export interface Share {
  harness: HarnessEntry;
  total: number;
  /** Rounded percentage of the sum, with "%". */
  percent: string;
}

/** The monitorable harnesses with a count above 0, largest first, ties in list order. */
export function shareList(totals: HarnessTokenCounts): { shares: Share[]; sum: number } {
  const present = MONITOR_HARNESS_LIST.map((harness) => ({ harness, total: totals[harness.id] ?? 0 })).filter(
    (s) => s.total > 0,
  );
  present.sort((a, b) => b.total - a.total);
  const sum = present.reduce((s, x) => s + x.total, 0);
  return {
    shares: present.map((s) => ({ ...s, percent: `${sum > 0 ? Math.round((s.total * 100) / sum) : 0}%` })),
    sum,
  };
}

export interface DonutArc {
  id: string;
  color: string;
  /** Stroke dash pattern: the arc, then the rest of the circle. */
  dasharray: string;
  /** Moves the arc's start past the arcs before it (the ring itself starts at twelve o'clock). */
  dashoffset: number;
}

export function donutArcs(shares: readonly Share[], sum: number): DonutArc[] {
  let before = 0;
  return shares.map(({ harness, total }) => {
    const length = sum > 0 ? (total / sum) * DONUT_CIRCUMFERENCE : 0;
    const arc = {
      id: harness.id,
      color: colorOf(harness.id),
      dasharray: `${length} ${DONUT_CIRCUMFERENCE - length}`,
      dashoffset: -before,
    };
    before += length;
    return arc;
  });
}
