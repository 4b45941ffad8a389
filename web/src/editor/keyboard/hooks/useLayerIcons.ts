import { useCallback, useMemo, useState } from "react";
import { useLatest } from "../../../app/ui/useLatest";
import { pageStorage, readLayerIcons, writeLayerIcons, type Platform } from "../../layers/layerIcons";
import type { Keymap } from "../../types";

/** Each layer's platform icons, kept in the page's storage per keyboard serial; a write redraws them. */
export function useLayerIcons(keymap: Keymap | undefined, deviceSerial: string | null | undefined) {
  const [version, setVersion] = useState(0);
  const serial = useLatest(deviceSerial);
  const icons = useMemo(
    () => (keymap?.layers ?? []).map((l) => readLayerIcons(pageStorage(), deviceSerial, l)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [keymap, deviceSerial, version],
  );
  const storeIcons = useCallback(
    (layerId: number, platforms: Platform[]) => {
      writeLayerIcons(pageStorage(), serial.current, layerId, platforms);
      setVersion((n) => n + 1);
    },
    [serial],
  );
  return { icons, storeIcons };
}
