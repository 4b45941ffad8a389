import { useEffect, useState } from "react";
import { OFFICIAL_PRESETS } from "./official";
import { loadOfficialPresetsFromOss, presetFetchers } from "./remote";
import type { LayerPreset } from "./schema";

/**
 * The presets whose names tell the monitor which layer belongs to which agent: the built-ins, or the
 * download host's list once it loads with at least one.
 */
export function useHarnessPresets(indexUrl: string | undefined): LayerPreset[] {
  const [presets, setPresets] = useState<LayerPreset[]>(OFFICIAL_PRESETS);
  useEffect(() => {
    let current = true;
    loadOfficialPresetsFromOss(presetFetchers(indexUrl)).then(
      (list) => current && list.length > 0 && setPresets(list),
      () => {},
    );
    return () => void (current = false);
  }, [indexUrl]);
  return presets;
}
