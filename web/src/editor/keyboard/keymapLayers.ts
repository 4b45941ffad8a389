// The keymap's layers as the editor holds them (after every rename, add, remove and move) and its
// list of layer presets, for the side panels the application places in the editor's sidebar.
import { createContext, useContext } from "react";

export interface KeymapLayerName {
  id: number;
  name: string;
}

export interface KeymapLayerPreset {
  id: string;
  name: string;
  harness?: string;
  tags?: readonly string[];
}

export interface KeymapLayers {
  layers: readonly KeymapLayerName[];
  presets: readonly KeymapLayerPreset[];
}

export const KeymapLayersContext = createContext<KeymapLayers | null>(null);

/** Null outside the sidebar of the editor's keymap view. */
export function useKeymapLayers(): KeymapLayers | null {
  return useContext(KeymapLayersContext);
}
