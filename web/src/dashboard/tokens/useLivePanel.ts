// The token panel's own "/live" loop: every read aborted after 2.5 s, the next 3 s after it finished.
import { useCallback, useState } from "react";
import { useLivePoll } from "../livePoll";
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

  useLivePoll({
    read: client.fetchLive,
    pauseMs: LIVE_PANEL_PAUSE_MS,
    limitMs: LIVE_PANEL_TIMEOUT_MS,
    restartKey: generation,
    onRead: (next) => {
      if (next) setSnapshot(next);
      setStatus(next ? "ok" : "offline");
    },
  });

  const restart = useCallback(() => setGeneration((g) => g + 1), []);
  return { snapshot, status, restart };
}
