import { afterEach, describe, expect, it, vi } from "vitest";
import {
  MONITOR_HTTP_BASE,
  asSources,
  asStates,
  asTaskDetails,
  createMonitorClient,
  emptyLive,
  fetchLive,
  historyTokens,
  normalizeLive,
} from "../../src/dashboard/monitorHttp";

type Routes = Readonly<Record<string, readonly [number, string]>>;

/** A fetch answering paths from a table: a status and a body text each. */
function fakeFetch(routes: Routes) {
  const calls: Array<{ url: string; init?: RequestInit }> = [];
  const fetch = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    calls.push({ url: String(url), init });
    const route = routes[new URL(String(url)).pathname];
    if (!route) throw new TypeError("Failed to fetch");
    return new Response(route[1], { status: route[0] });
  }) as unknown as typeof globalThis.fetch;
  return { fetch, calls };
}

describe("normalizeLive", () => {
  it("an empty object gives the defaults with an empty task list", () => {
    expect(normalizeLive({})).toEqual({ ...emptyLive, tasks: [] });
    expect(normalizeLive({}).layer).toBeUndefined();
    expect("updated" in normalizeLive({})).toBe(false);
  });

  it.each([
    [
      [1, "2", null],
      [1, 3, 3, 3],
    ],
    [
      [5, -1, 2, 4, 1],
      [3, 3, 2, 4],
    ],
    [
      [0.5, 2],
      [0.5, 2, 3, 3],
    ],
    [{ 0: 1 }, [3, 3, 3, 3]],
  ])("states %j give %j", (wire, states) => {
    expect(asStates(wire)).toEqual(states);
  });

  it("counts only the monitorable harnesses' finite numbers and totals them here", () => {
    const live = normalizeLive({
      tokens_today: { codex: 1500, qwen: 900, claude: "7" },
      tokens_today_new: { codex: 900, trae: -2.5 },
      tokens_today_total: 999999,
    });
    expect(live.tokensToday).toEqual({ codex: 1500 });
    expect(live.tokensTodayTotal).toBe(1500);
    expect(live.tokensTodayNew).toEqual({ codex: 900, trae: -2.5 });
    expect(live.tokensTodayNewTotal).toBe(897.5);
    expect(normalizeLive({ tokens_today: [1, 2] }).tokensToday).toEqual({});
  });

  it.each([
    [{ mapped: null }, "mapped", true],
    [{ mapped: "false" }, "mapped", true],
    [{ mapped: false }, "mapped", false],
    [{ layer: -1 }, "layer", -1],
    [{ layer: "3" }, "layer", undefined],
    [{ win: 2.5 }, "win", 2.5],
    [{ win: "2" }, "win", 4],
    [{ mode: "whatever" }, "mode", "whatever"],
    [{ mode: 3 }, "mode", "off"],
    [{ harness: "trae", harness_label: "Trae" }, "harnessLabel", "Trae"],
    [{ updated: "2026-01-02 10:00:00" }, "updated", "2026-01-02 10:00:00"],
    [{ banner: 5 }, "banner", ""],
  ] as const)("%j gives %s = %j", (wire, field, value) => {
    expect(normalizeLive(wire)[field]).toEqual(value);
  });

  it("tasks: four at most, non-objects as null, texts trimmed and cut, other values dropped", () => {
    const long = "x".repeat(700);
    const tasks = asTaskDetails([
      { id: " a1 ", title: long, project: "   ", activity: 7, extra: "no" },
      "a string",
      null,
      [1],
      { id: "fifth" },
      { id: "sixth" },
    ]);
    expect(tasks).toEqual([{ id: "a1", title: "x".repeat(600) }, null, null, null]);
    expect(asTaskDetails({ id: "x" })).toEqual([]);
  });

  it("a cut never ends in half of a surrogate pair", () => {
    const title = "x".repeat(599) + "😀".repeat(10);
    const [task] = asTaskDetails([{ title }]);
    expect(task?.title).toBe("x".repeat(599));
  });

  it("sources keep object entries only", () => {
    expect(
      asSources({
        claude: { ok: 0 },
        trae: { ok: false, error: 5 },
        zcode: { ok: false, error: "no db" },
        bad: 1,
        list: [],
      }),
    ).toEqual({
      claude: { ok: true, error: "" },
      trae: { ok: false, error: "" },
      zcode: { ok: false, error: "no db" },
    });
    expect(asSources([{ ok: false }])).toEqual({});
  });

  it("a wire key named __proto__ stays an ordinary entry", () => {
    const sources = asSources(JSON.parse('{"__proto__": {"ok": false, "error": "x"}}'));
    expect(Object.keys(sources)).toEqual(["__proto__"]);
    expect(Object.getPrototypeOf(sources)).toBe(Object.prototype);
  });
});

describe("historyTokens", () => {
  it.each([
    [null, {}],
    [undefined, {}],
    [1234, { codex: 1234 }],
    [
      { codex: 10, wb: 5, total: 15 },
      { codex: 10, workbuddy: 5 },
    ],
    [{ workbuddy: 7, wb: 5 }, { workbuddy: 7 }],
    [{ claude: "3", deepseek: 2 }, { deepseek: 2 }],
    ["12", {}],
  ])("%j gives %j", (day, counts) => {
    expect(historyTokens(day)).toEqual(counts);
  });
});

describe("monitor client", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("reads /live at the fixed address, bypassing the cache, with the caller's signal", async () => {
    const { fetch, calls } = fakeFetch({
      "/live": [200, '{"mode":"auto","harness":"trae","states":[1,2,0,0],"win":2}'],
    });
    vi.stubGlobal("fetch", fetch);
    const signal = new AbortController().signal;
    const live = await fetchLive(signal);
    expect(live).toMatchObject({ mode: "auto", harness: "trae", states: [1, 2, 0, 0], win: 2 });
    expect(calls).toEqual([{ url: `${MONITOR_HTTP_BASE}/live`, init: { method: "GET", cache: "no-store", signal } }]);
  });

  it.each([
    [[500, "{}"], "HTTP 500"],
    [[200, "null"], /null/],
    [[200, "not json"], /JSON/],
  ] as const)("/live answering %j rejects", async (route, message) => {
    const client = createMonitorClient({ base: "http://monitor.test", fetch: fakeFetch({ "/live": route }).fetch });
    await expect(client.fetchLive()).rejects.toThrow(message);
  });

  it("a refused connection and an abort reject", async () => {
    const client = createMonitorClient({ base: "http://monitor.test", fetch: fakeFetch({}).fetch });
    await expect(client.fetchLive()).rejects.toThrow(/fetch/);
    const aborting = createMonitorClient({
      fetch: ((_url: string, init?: RequestInit) =>
        new Promise((_resolve, reject) =>
          init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        )) as unknown as typeof fetch,
    });
    const controller = new AbortController();
    const read = aborting.fetchLive(controller.signal);
    controller.abort();
    await expect(read).rejects.toThrow(/aborted/);
  });

  it.each([
    [
      "a harness history with a day is used; /history is not read",
      { "/harness-history": [200, '{"2026-01-02":{"total":9}}'], "/history": [200, '{"2026-01-01":5}'] },
      { "2026-01-02": {} },
      ["/harness-history"],
    ],
    [
      "an empty harness history falls back to /history",
      { "/harness-history": [200, "{}"], "/history": [200, '{"2026-01-01":1234}'] },
      { "2026-01-01": { codex: 1234 } },
      ["/harness-history", "/history"],
    ],
    [
      "a failing harness history falls back to /history",
      { "/harness-history": [500, ""], "/history": [200, '{"2026-01-01":{"codex":10,"wb":5,"total":15}}'] },
      { "2026-01-01": { codex: 10, workbuddy: 5 } },
      ["/harness-history", "/history"],
    ],
    [
      "a null harness history counts as empty; non-object days are dropped",
      { "/harness-history": [200, "null"], "/history": [200, '{"2026-01-01":null}'] },
      { "2026-01-01": {} },
      ["/harness-history", "/history"],
    ],
    [
      "harness history days keep the six ids",
      { "/harness-history": [200, '{"2026-12-01":{"codex":1,"qwen":4,"trae":2},"bad":3}'] },
      { "2026-12-01": { codex: 1, trae: 2 } },
      ["/harness-history"],
    ],
  ] as const)("%s", async (_name, routes, expected, paths) => {
    const { fetch, calls } = fakeFetch(routes as Routes);
    const client = createMonitorClient({ base: "http://monitor.test", fetch });
    expect(await client.loadTokenHistory()).toEqual(expected);
    expect(calls.map((c) => new URL(c.url).pathname)).toEqual(paths);
  });

  it.each([
    ["both reads fail", { "/harness-history": [500, ""], "/history": [503, ""] }, "HTTP 503"],
    ["/history is null", { "/harness-history": [200, "{}"], "/history": [200, "null"] }, /null/],
  ] as const)("the history load fails when %s", async (_name, routes, message) => {
    const client = createMonitorClient({ base: "http://monitor.test", fetch: fakeFetch(routes as Routes).fetch });
    await expect(client.loadTokenHistory()).rejects.toThrow(message);
  });
});
