// The editor's reads of the keyboard: keymap, physical layouts, behaviours and the unsaved flag.
// Each read runs again when its inputs change (the connection value itself, the lock, a reload
// counter); a run whose inputs changed meanwhile stores nothing.
import { useCallback, useEffect, useInsertionEffect, useRef, useState } from "react";
import type { BehaviorDetails, BehaviorMap, Keymap, PhysicalLayouts } from "../types";
import type { KeymapDevice } from "./device";
import { Cancelled, readWithRetry, realSleep, type Sleep } from "./retry";
import { useLatest } from "../../app/ui/useLatest";

export type ReadStatus = "idle" | "loading" | "ok" | "error";
export type BehaviorStatus = "idle" | "loading" | "ready" | "error";

/**
 * Reads one value with up to 3 tries, 500 ms apart. `read` null means there is nothing to read
 * (no connection, or locked): the value is cleared and the status is "idle".
 */
export function useConnectedDeviceData<T>(
  read: (() => Promise<T>) | null,
  inputs: unknown[],
  sleep: Sleep = realSleep,
): [T | undefined, (value: T | undefined) => void, ReadStatus] {
  const [value, setValue] = useState<T | undefined>(undefined);
  const [status, setStatus] = useState<ReadStatus>("idle");
  useEffect(() => {
    setValue(undefined);
    if (!read) {
      setStatus("idle");
      return;
    }
    setStatus("loading");
    const flag = { cancelled: false };
    readWithRetry(read, 3, 500, flag, sleep).then(
      (v) => {
        setValue(v);
        setStatus("ok");
      },
      (error) => {
        if (!(error instanceof Cancelled)) setStatus("error");
      },
    );
    return () => void (flag.cancelled = true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, inputs);
  return [value, setValue, status];
}

export function useBehaviors(device: KeymapDevice | null, inputs: unknown[], sleep: Sleep = realSleep) {
  const [behaviors, setBehaviors] = useState<BehaviorMap>(() => new Map());
  const [status, setStatus] = useState<BehaviorStatus>("idle");
  const [retryCount, setRetryCount] = useState(0);
  useEffect(() => {
    setBehaviors(new Map());
    if (!device) {
      setStatus("idle");
      return;
    }
    setStatus("loading");
    const flag = { cancelled: false };
    (async () => {
      const ids = await readWithRetry(() => device.listAllBehaviors(), 3, 400, flag, sleep);
      const map: BehaviorMap = new Map();
      for (const id of ids) {
        if (flag.cancelled) return;
        try {
          const details: BehaviorDetails = await device.getBehaviorDetails(id);
          map.set(id, details);
        } catch (error) {
          console.warn("Behaviour details failed", id, error);
        }
      }
      if (flag.cancelled) return;
      setBehaviors(map);
      setStatus(ids.length > 0 && map.size === 0 ? "error" : "ready");
    })().catch((error) => {
      if (!(error instanceof Cancelled)) setStatus("error");
    });
    return () => void (flag.cancelled = true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [device, retryCount, ...inputs]);
  const retry = useCallback(() => setRetryCount((n) => n + 1), []);
  return { behaviors, status, retry };
}

export function useLayouts(device: KeymapDevice | null, inputs: unknown[], sleep: Sleep = realSleep) {
  const [layouts, setLayouts] = useState<PhysicalLayouts | undefined>(undefined);
  useEffect(() => {
    setLayouts(undefined);
    if (!device) return;
    const flag = { cancelled: false };
    readWithRetry(() => device.getPhysicalLayouts(), 3, 400, flag, sleep).then(setLayouts, () => {
      // Without layouts the editor draws the fallback layout.
    });
    return () => void (flag.cancelled = true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [device, ...inputs]);
  return layouts;
}

/**
 * The unsaved flag: read once the keymap is shown, then kept by the keyboard's notifications;
 * `recheck` reads it again (after an edit whose answer never came).
 */
export function useUnsavedFlag(
  device: KeymapDevice | null,
  keymapShown: boolean,
  inputs: unknown[],
  sleep: Sleep = realSleep,
) {
  const [unsaved, setUnsaved] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    setUnsaved(undefined);
    if (!device || !keymapShown) return;
    const off = device.onUnsavedChanges(setUnsaved);
    const flag = { cancelled: false };
    readWithRetry(() => device.checkUnsavedChanges(), 3, 500, flag, sleep).then(setUnsaved, () => {});
    return () => {
      flag.cancelled = true;
      off();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [device, keymapShown, ...inputs]);
  const recheck = useCallback(async () => {
    if (device) setUnsaved(await device.checkUnsavedChanges());
  }, [device]);
  return [unsaved, setUnsaved, recheck] as const;
}

/** A keymap copy for the edit operations: reads see the newest value even before React renders it. */
export function useKeymapCopy(keymap: Keymap | undefined, setKeymap: (k: Keymap | undefined) => void) {
  const ref = useRef(keymap);
  useInsertionEffect(() => {
    ref.current = keymap;
  });
  const setRef = useLatest(setKeymap);
  return useRef({
    current: () => ref.current,
    set: (next: Keymap | undefined) => {
      ref.current = next;
      setRef.current(next);
    },
  }).current;
}
