import { useCallback, useEffect, useRef } from "react";
import type { BehaviorBinding, Keymap } from "../../types";

/**
 * The first sensor binding seen at each layer index and sensor index of this connection: the knob
 * panel offers to restore it. A new connection value forgets them.
 */
export function useFirstSeenSensors(keymap: Keymap | undefined, connectionValue: object) {
  const seen = useRef(new Map<string, BehaviorBinding>());
  useEffect(() => {
    seen.current = new Map();
  }, [connectionValue]);
  useEffect(() => {
    keymap?.layers.forEach((l, li) =>
      l.sensorBindings?.forEach((b, s) => {
        const key = `${li}:${s}`;
        if (!seen.current.has(key)) seen.current.set(key, b);
      }),
    );
  }, [keymap]);
  return useCallback((layerIndex: number, sensorIndex: number) => seen.current.get(`${layerIndex}:${sensorIndex}`), []);
}
