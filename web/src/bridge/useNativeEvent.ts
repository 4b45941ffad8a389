import { useEffect } from "react";
import { useLatest } from "../app/ui/useLatest";
import { bridge } from ".";

export interface NativeEventOptions {
  /** Runs once the native side delivers the event to this page; `current` turns false at unmount. */
  onListening?: (current: () => boolean) => void;
  /** A subscription the native side refused; without it the failure is dropped. */
  onError?: (error: unknown) => void;
}

/**
 * Subscribes to a native event while `enabled`, for the component's life: a subscription that
 * completes after unmount ends at once, and nothing is delivered after unmount. The handler and the
 * options follow the latest render without subscribing again.
 */
export function useNativeEvent<T>(
  enabled: boolean,
  event: string,
  handler: (payload: T) => void,
  options: NativeEventOptions = {},
): void {
  const latest = useLatest({ handler, ...options });
  useEffect(() => {
    if (!enabled) return;
    let stop: (() => void) | undefined;
    let alive = true;
    const current = () => alive;
    bridge()
      .listen<T>(event, (payload) => {
        if (alive) latest.current.handler(payload);
      })
      .then(
        (unlisten) => {
          if (!alive) return unlisten();
          stop = unlisten;
          latest.current.onListening?.(current);
        },
        (error) => alive && latest.current.onError?.(error),
      );
    return () => {
      alive = false;
      stop?.();
    };
  }, [enabled, event, latest]);
}
