// While the monitor is on, the provider follows which harness and keyboard layer it shows.
import { useEffect, useRef, useState } from "react";
import type { MonitorClient } from "../monitorHttp";

export const LIVE_FOLLOW_PAUSE_MS = 3000;

export interface LiveFollow {
  harness: string;
  layer?: number;
}

/**
 * Reads "/live" at once and again `LIVE_FOLLOW_PAUSE_MS` after each read has finished, never two at
 * a time. `restartKey` rebuilds the loop (and calls `onStart` first); leaving `active` clears it.
 */
export function useLiveFollow(
  active: boolean,
  restartKey: string,
  client: MonitorClient,
  onStart: () => void,
): LiveFollow {
  const [live, setLive] = useState<LiveFollow>({ harness: "" });
  const onStartRef = useRef(onStart);
  onStartRef.current = onStart;

  useEffect(() => {
    if (!active) {
      setLive((current) => (current.harness === "" && current.layer === undefined ? current : { harness: "" }));
      return;
    }
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    onStartRef.current();
    const read = async () => {
      let next: LiveFollow;
      try {
        const snapshot = await client.fetchLive();
        next = { harness: snapshot.harness, layer: snapshot.layer };
      } catch {
        next = { harness: "" };
      }
      if (!alive) return;
      setLive((current) => (current.harness === next.harness && current.layer === next.layer ? current : next));
      timer = setTimeout(read, LIVE_FOLLOW_PAUSE_MS);
    };
    void read();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [active, restartKey, client]);

  return live;
}
