import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../../../app/ui/useLatest";

/**
 * The chosen layer and key. A new connection value starts afresh at the first layer; a layer index
 * past the end follows the last layer. Each layer choice bumps `fade`, which replays the board's fade.
 */
export function useLayerSelection(connectionValue: object, layerCount: number) {
  const [layer, setLayer] = useState(0);
  const [key, setKey] = useState<number | undefined>(undefined);
  const [fade, setFade] = useState(0);
  useEffect(() => {
    setLayer(0);
    setKey(undefined);
  }, [connectionValue]);
  useEffect(() => {
    if (layerCount > 0 && layer >= layerCount) setLayer(layerCount - 1);
  }, [layerCount, layer]);
  const selectLayer = useCallback((index: number) => {
    setLayer(index);
    setFade((n) => n + 1);
  }, []);
  /** The selection for callbacks that outlive the render that made them. */
  const latest = useLatest({ layer, key });
  return { layer, key, fade, selectLayer, selectKey: setKey, latest };
}
