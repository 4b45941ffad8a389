import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startLivePoll } from "../../src/dashboard/livePoll";
import { FakeMonitorClient, live } from "./support";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the /live loop", () => {
  it.each([
    ["with a limit aborts the read in flight", 2500, true],
    ["without a limit lets the read finish and ignores it", undefined, false],
  ])("stopped %s", async (_, limitMs, aborted) => {
    const client = new FakeMonitorClient();
    const seen: unknown[] = [];
    const stop = startLivePoll({ read: client.fetchLive, pauseMs: 3000, limitMs, onRead: (s) => seen.push(s) });
    const first = client.pending[0];
    stop();
    expect(first.signal?.aborted ?? false).toBe(aborted);
    if (!aborted) client.answer({ harness: "trae" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual([]);
    expect(client.liveCalls).toBe(1);
  });

  it("reports a failed read as null and keeps going, one read at a time", async () => {
    const client = new FakeMonitorClient();
    const seen: unknown[] = [];
    const stop = startLivePoll({ read: client.fetchLive, pauseMs: 2000, limitMs: 2500, onRead: (s) => seen.push(s) });
    await vi.advanceTimersByTimeAsync(2500);
    expect(seen).toEqual([null]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(client.liveCalls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    client.answer({ harness: "codex" });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([null, live({ harness: "codex" })]);
    stop();
  });
});
