// The daily token history, loaded once a minute while enabled.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useMonitorClient } from "../monitorClientContext";
import type { HarnessTokenCounts, TokenHistoryByDay } from "../monitorHttp";
import { byMonthOf } from "./tokenMath";

export const REFRESH_MS = 60_000;

export interface HarnessHistory {
  /** Null before the first good load. */
  byDay: TokenHistoryByDay | null;
  byMonth: Record<string, HarnessTokenCounts>;
  loading: boolean;
  error: boolean;
  reload: () => void;
}

interface LoadState {
  byDay: TokenHistoryByDay | null;
  loading: boolean;
  error: boolean;
}

/**
 * Loads at once when enabled and on `reload`, then every `REFRESH_MS` whether or not the previous load
 * has finished. A failed load keeps what was loaded; an older answer never replaces a newer one.
 */
export function useHarnessHistory(enabled = true): HarnessHistory {
  const client = useMonitorClient();
  const [state, setState] = useState<LoadState>({ byDay: null, loading: true, error: false });
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    if (!enabled) return;
    const controller = new AbortController();
    let started = 0;
    let shown = 0;
    const load = () => {
      const seq = ++started;
      const settle = (next: (s: LoadState) => LoadState) => {
        if (controller.signal.aborted || seq < shown) return;
        shown = seq;
        setState(next);
      };
      client.loadTokenHistory(controller.signal).then(
        (byDay) => settle(() => ({ byDay, loading: false, error: false })),
        () => settle((s) => ({ ...s, loading: false, error: true })),
      );
    };
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    load();
    const timer = setInterval(load, REFRESH_MS);
    return () => {
      controller.abort();
      clearInterval(timer);
    };
  }, [enabled, generation, client]);

  const reload = useCallback(() => setGeneration((g) => g + 1), []);
  const byMonth = useMemo(() => byMonthOf(state.byDay), [state.byDay]);
  return { ...state, byMonth, reload };
}
