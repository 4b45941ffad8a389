import { useEffect, useMemo, useRef, useState } from "react";
import { SENSITIVITY_FAILURE_SHOWN_MS, SensitivityWrites } from "./sensitivity";

/**
 * Delayed sensitivity writes and whether one just failed: the failure shows for a few seconds after
 * the latest failed write. Pending writes are dropped when the writer changes or the screen goes.
 */
export function useSensitivityWrites(write: (layerId: number, value: number) => Promise<boolean>) {
  const [failed, setFailed] = useState(false);
  const failureTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const writes = useMemo(
    () =>
      new SensitivityWrites(write, () => {
        setFailed(true);
        clearTimeout(failureTimer.current);
        failureTimer.current = setTimeout(() => setFailed(false), SENSITIVITY_FAILURE_SHOWN_MS);
      }),
    [write],
  );
  useEffect(
    () => () => {
      writes.cancel();
      clearTimeout(failureTimer.current);
    },
    [writes],
  );
  return { writes, failed };
}
