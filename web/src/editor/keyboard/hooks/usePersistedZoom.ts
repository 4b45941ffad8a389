import { useCallback, useState } from "react";
import { pageStorage } from "../../layers/layerIcons";
import { deserializeLayoutZoom, serializeLayoutZoom, type LayoutZoom } from "../caps";

export const ZOOM_STORAGE_KEY = "keymapScale";

function readZoom(): LayoutZoom {
  try {
    return deserializeLayoutZoom(pageStorage()?.getItem(ZOOM_STORAGE_KEY));
  } catch {
    return "auto";
  }
}

/** The board's zoom, kept in the page's storage across sessions. */
export function usePersistedZoom(): [LayoutZoom, (zoom: LayoutZoom) => void] {
  const [zoom, setZoomState] = useState<LayoutZoom>(readZoom);
  const setZoom = useCallback((z: LayoutZoom) => {
    setZoomState(z);
    try {
      pageStorage()?.setItem(ZOOM_STORAGE_KEY, serializeLayoutZoom(z));
    } catch {
      // A refused write keeps the zoom for this session only.
    }
  }, []);
  return [zoom, setZoom];
}
