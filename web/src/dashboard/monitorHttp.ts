// The one client of the monitor's local HTTP service. It holds no state and no timer: callers poll.
// Every read bypasses the page's HTTP cache; a malformed value inside a good body never fails a read,
// it falls back to its default, so views can use a `LiveSnapshot` without further tests.
import { MONITOR_HARNESS_IDS } from "./harness";

export const MONITOR_HTTP_BASE = "http://127.0.0.1:9753";

/** Monitorable harness id -> token count. Only finite numbers; an id without a number is absent. */
export type HarnessTokenCounts = Partial<Record<string, number>>;
/** Day key as the monitor writes it ("yyyy-MM-dd", not validated here) -> that day's counts. */
export type TokenHistoryByDay = Record<string, HarnessTokenCounts>;

export interface SourceHealth {
  ok: boolean;
  error: string;
}

export interface MonitorTaskDetail {
  id?: string;
  title?: string;
  project?: string;
  activity?: string;
  updated?: string;
}

/**
 * Slot states of every dashboard view: 0 idle, 1 running, 2 done, 3 offline, 4 none (beyond the
 * active slots). The monitor sends 0 to 3; the views produce 4.
 */
export type SlotState = number;

export interface LiveSnapshot {
  mode: string;
  harness: string;
  harnessLabel: string;
  /** The keyboard's current layer; -1 while the monitor does not know it. */
  layer?: number;
  mapped: boolean;
  states: SlotState[];
  win: number;
  tokensToday: HarnessTokenCounts;
  tokensTodayTotal: number;
  tokensTodayNew: HarnessTokenCounts;
  tokensTodayNewTotal: number;
  banner: string;
  sources: Record<string, SourceHealth>;
  updated?: string;
  /** At most four; an entry that was not an object on the wire is null and keeps its position. */
  tasks?: Array<MonitorTaskDetail | null>;
}

export const emptyLive: Readonly<LiveSnapshot> = Object.freeze({
  mode: "off",
  harness: "",
  harnessLabel: "",
  mapped: true,
  states: [3, 3, 3, 3],
  win: 4,
  tokensToday: {},
  tokensTodayTotal: 0,
  tokensTodayNew: {},
  tokensTodayNewTotal: 0,
  banner: "",
  sources: {},
});

const TASK_FIELDS = ["id", "title", "project", "activity", "updated"] as const;
const TASK_TEXT_LIMIT = 600;

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function asNumber(value: unknown, fallback = 0): number {
  return isFiniteNumber(value) ? value : fallback;
}

/** Exactly four states; anything that is not a number from 0 to 4 reads 3 (offline). */
export function asStates(value: unknown): SlotState[] {
  if (!Array.isArray(value)) return [...emptyLive.states];
  return [0, 1, 2, 3].map((i) => {
    const state = asNumber(value[i], 3);
    return state >= 0 && state <= 4 ? state : 3;
  });
}

/** The six monitorable ids with finite numbers, in list order; everything else is dropped. */
export function asTokens(value: unknown): HarnessTokenCounts {
  if (!isObject(value)) return {};
  return Object.fromEntries(
    MONITOR_HARNESS_IDS.filter((id) => isFiniteNumber(value[id])).map((id) => [id, value[id] as number]),
  );
}

export function asSources(value: unknown): Record<string, SourceHealth> {
  if (!isObject(value)) return {};
  return Object.fromEntries(
    Object.entries(value)
      .filter((entry): entry is [string, JsonObject] => isObject(entry[1]))
      .map(([key, health]) => [key, { ok: health.ok !== false, error: text(health.error) }]),
  );
}

/** Cuts to `limit` UTF-16 units without leaving half of a surrogate pair at the end. */
function cut(value: string, limit: number): string {
  if (value.length <= limit) return value;
  const end = limit > 0 && /[\uD800-\uDBFF]/.test(value[limit - 1]) ? limit - 1 : limit;
  return value.slice(0, end);
}

export function asTaskDetails(value: unknown): Array<MonitorTaskDetail | null> {
  if (!Array.isArray(value)) return [];
  return value.slice(0, 4).map((task) => {
    if (!isObject(task)) return null;
    const detail: MonitorTaskDetail = {};
    for (const field of TASK_FIELDS) {
      const raw = task[field];
      const trimmed = typeof raw === "string" ? raw.trim() : "";
      if (trimmed) detail[field] = cut(trimmed, TASK_TEXT_LIMIT);
    }
    return detail;
  });
}

function sum(counts: HarnessTokenCounts): number {
  return Object.values(counts).reduce<number>((total, n) => total + (n ?? 0), 0);
}

/** "/live" as the pages read it. The wire's own totals are ignored: only monitorable ids count. */
export function normalizeLive(body: unknown): LiveSnapshot {
  const wire: JsonObject = isObject(body) ? body : {};
  const tokensToday = asTokens(wire.tokens_today);
  const tokensTodayNew = asTokens(wire.tokens_today_new);
  const snapshot: LiveSnapshot = {
    mode: typeof wire.mode === "string" ? wire.mode : emptyLive.mode,
    harness: text(wire.harness),
    harnessLabel: text(wire.harness_label),
    mapped: wire.mapped !== false,
    states: asStates(wire.states),
    win: asNumber(wire.win, emptyLive.win),
    tokensToday,
    tokensTodayTotal: sum(tokensToday),
    tokensTodayNew,
    tokensTodayNewTotal: sum(tokensTodayNew),
    banner: text(wire.banner),
    sources: asSources(wire.sources),
    tasks: asTaskDetails(wire.tasks),
  };
  if (typeof wire.layer === "number") snapshot.layer = wire.layer;
  if (typeof wire.updated === "string") snapshot.updated = wire.updated;
  return snapshot;
}

/**
 * One day of the older daily file ("/history"): a bare number is the Codex count of its oldest form;
 * an object holds the monitorable ids, with "wb" standing in for a missing "workbuddy".
 */
export function historyTokens(day: unknown): HarnessTokenCounts {
  if (day === null || day === undefined) return {};
  if (typeof day === "number") return isFiniteNumber(day) ? { codex: day } : {};
  const counts = asTokens(day);
  if (isObject(day) && counts.workbuddy === undefined && isFiniteNumber(day.wb)) counts.workbuddy = day.wb;
  return counts;
}

function harnessHistoryOf(body: unknown): TokenHistoryByDay {
  if (!isObject(body)) return {};
  return Object.fromEntries(
    Object.entries(body)
      .filter((entry) => isObject(entry[1]))
      .map(([day, counts]) => [day, asTokens(counts)]),
  );
}

export interface MonitorClient {
  fetchLive(signal?: AbortSignal): Promise<LiveSnapshot>;
  fetchHarnessHistory(signal?: AbortSignal): Promise<TokenHistoryByDay>;
  /** The parsed body of "/history", unchanged. */
  fetchHistory(signal?: AbortSignal): Promise<unknown>;
  /** "/harness-history", falling back to "/history" when that fails or holds no day. */
  loadTokenHistory(signal?: AbortSignal): Promise<TokenHistoryByDay>;
}

export interface MonitorClientOptions {
  base?: string;
  fetch?: typeof globalThis.fetch;
}

export function createMonitorClient(options: MonitorClientOptions = {}): MonitorClient {
  const base = options.base ?? MONITOR_HTTP_BASE;

  const getJson = async (path: string, signal?: AbortSignal): Promise<unknown> => {
    const fetcher = options.fetch ?? globalThis.fetch;
    const response = await fetcher(base + path, { method: "GET", cache: "no-store", signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.json();
  };

  const fetchLive = async (signal?: AbortSignal) => {
    const body = await getJson("/live", signal);
    if (body === null) throw new Error("The monitor's live state is null");
    return normalizeLive(body);
  };
  const fetchHarnessHistory = async (signal?: AbortSignal) =>
    harnessHistoryOf(await getJson("/harness-history", signal));
  const fetchHistory = (signal?: AbortSignal) => getJson("/history", signal);

  const loadTokenHistory = async (signal?: AbortSignal) => {
    try {
      const byDay = await fetchHarnessHistory(signal);
      if (Object.keys(byDay).length > 0) return byDay;
    } catch {
      // The older daily file below is the fallback.
    }
    const body = await fetchHistory(signal);
    if (body === null) throw new Error("The monitor's daily history is null");
    if (!isObject(body)) return {};
    return Object.fromEntries(Object.entries(body).map(([day, value]) => [day, historyTokens(value)]));
  };

  return { fetchLive, fetchHarnessHistory, fetchHistory, loadTokenHistory };
}

/** The client of the monitor at its fixed address. */
export const monitorClient: MonitorClient = createMonitorClient();
export const fetchLive = (signal?: AbortSignal) => monitorClient.fetchLive(signal);
export const fetchHarnessHistory = (signal?: AbortSignal) => monitorClient.fetchHarnessHistory(signal);
export const fetchHistory = (signal?: AbortSignal) => monitorClient.fetchHistory(signal);
export const loadTokenHistory = (signal?: AbortSignal) => monitorClient.loadTokenHistory(signal);
