// The token panel's own "/live" loop: every read aborted after 2.5 s, the next 3 s after it finished.
import { useCallback, useEffect, useState } from "react";
import { useMonitorClient } from "../monitorClientContext";
import type { LiveSnapshot } from "../monitorHttp";

export const LIVE_PANEL_TIMEOUT_MS = 2500;
export const LIVE_PANEL_PAUSE_MS = 3000;

export type LiveStatus = "loading" | "ok" | "offline";

export interface LivePanel {
  /** The last good snapshot; a failed read keeps it. */
  snapshot: LiveSnapshot | null;
  status: LiveStatus;
  /** Aborts a read in flight and starts again at once. */
  restart: () => void;
}

export function useLivePanel(): LivePanel {
  const client = useMonitorClient();
  const [snapshot, setSnapshot] = useState<LiveSnapshot | null>(null);
  const [status, setStatus] = useState<LiveStatus>("loading");
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let inFlight: AbortController | undefined;
    const read = async () => {
      const controller = new AbortController();
      inFlight = controller;
      const limit = setTimeout(() => controller.abort(), LIVE_PANEL_TIMEOUT_MS);
      try {
        const next = await client.fetchLive(controller.signal);
        if (!alive) return;
        setSnapshot(next);
        setStatus("ok");
      } catch {
        if (!alive) return;
        setStatus("offline");
      } finally {
        clearTimeout(limit);
      }
      timer = setTimeout(read, LIVE_PANEL_PAUSE_MS);
    };
    void read();
    return () => {
      alive = false;
      clearTimeout(timer);
      inFlight?.abort();
    };
  }, [client, generation]);

  const restart = useCallback(() => setGeneration((g) => g + 1), []);
  return { snapshot, status, restart };
}
