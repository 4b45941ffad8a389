// While the monitor is on, the provider follows which harness and keyboard layer it shows.
import { useEffect, useState } from "react";
import { useLivePoll } from "../livePoll";
import type { MonitorClient } from "../monitorHttp";

export const LIVE_FOLLOW_PAUSE_MS = 3000;

export interface LiveFollow {
  harness: string;
  layer?: number;
}

const NOTHING: LiveFollow = { harness: "" };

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
  const [live, setLive] = useState<LiveFollow>(NOTHING);
  const follow = (next: LiveFollow) =>
    setLive((current) => (current.harness === next.harness && current.layer === next.layer ? current : next));

  useEffect(() => {
    if (!active) follow(NOTHING);
  }, [active]);
  useLivePoll({
    read: client.fetchLive,
    pauseMs: LIVE_FOLLOW_PAUSE_MS,
    active,
    restartKey,
    onStart,
    onRead: (snapshot) => follow(snapshot ? { harness: snapshot.harness, layer: snapshot.layer } : NOTHING),
  });
  return live;
}
