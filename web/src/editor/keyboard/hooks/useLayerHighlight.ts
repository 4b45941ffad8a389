import { useCallback, useEffect, useRef, useState } from "react";

export const LAYER_HIGHLIGHT_MS = 2600;

/** The layer row that glows after a preset created it; the glow ends unless another layer took it. */
export function useLayerHighlight(): [number | undefined, (layerId: number) => void] {
  const [highlighted, setHighlighted] = useState<number | undefined>(undefined);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const highlight = useCallback((layerId: number) => {
    setHighlighted(layerId);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setHighlighted((id) => (id === layerId ? undefined : id)), LAYER_HIGHLIGHT_MS);
  }, []);
  return [highlighted, highlight];
}
