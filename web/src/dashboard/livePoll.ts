// The one "/live" loop of the pages: a read, then the next one a pause after it finished, never two
// at a time. The token panel, the provider's live follow and the capsule each run one.
import { useEffect } from "react";
import { useLatest } from "../app/ui/useLatest";
import type { LiveSnapshot } from "./monitorHttp";

export interface LivePollOptions {
  read: (signal?: AbortSignal) => Promise<LiveSnapshot>;
  /** From the end of one read to the start of the next. */
  pauseMs: number;
  /**
   * A read still running after this long is aborted and counts as failed; stopping the loop aborts
   * it too. Without a limit a read runs to its end, and its answer is ignored once the loop stopped.
   */
  limitMs?: number;
  /** Each read's outcome while the loop runs: the snapshot, or null for a failed read. */
  onRead: (snapshot: LiveSnapshot | null) => void;
  /** Called as the loop starts, before its first read. */
  onStart?: () => void;
}

/** Starts the loop; the returned function stops it. */
export function startLivePoll(options: LivePollOptions): () => void {
  const { read, pauseMs, limitMs, onRead } = options;
  let stopped = false;
  let pause: ReturnType<typeof setTimeout> | undefined;
  let reading: AbortController | undefined;
  const next = async () => {
    const controller = limitMs === undefined ? undefined : new AbortController();
    reading = controller;
    const limit = controller && setTimeout(() => controller.abort(), limitMs);
    let snapshot: LiveSnapshot | null;
    try {
      snapshot = await read(controller?.signal);
    } catch {
      snapshot = null;
    } finally {
      clearTimeout(limit);
    }
    if (stopped) return;
    onRead(snapshot);
    pause = setTimeout(next, pauseMs);
  };
  options.onStart?.();
  void next();
  return () => {
    stopped = true;
    clearTimeout(pause);
    reading?.abort();
  };
}

/**
 * Runs the loop while `active`; a new `restartKey` (or `read`) stops it and starts it afresh. The
 * callbacks are the latest render's.
 */
export function useLivePoll(options: LivePollOptions & { active?: boolean; restartKey?: unknown }): void {
  const { read, pauseMs, limitMs, active = true, restartKey } = options;
  const latest = useLatest(options);
  useEffect(() => {
    if (!active) return;
    return startLivePoll({
      read,
      pauseMs,
      limitMs,
      onRead: (snapshot) => latest.current.onRead(snapshot),
      onStart: () => latest.current.onStart?.(),
    });
  }, [active, restartKey, read, pauseMs, limitMs, latest]);
}
