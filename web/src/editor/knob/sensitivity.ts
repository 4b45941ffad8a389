// Knob sensitivity per layer: read with the keymap, written 300 ms after the slider stops moving. A
// write that fails reads the values back, so the slider shows what the keyboard holds; one left
// unanswered counts as done when the keyboard holds its value.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../../app/ui/useLatest";
import type { KeymapDevice } from "../data/device";
import { KeyboardRefusal } from "../undo/editErrors";
import { writeOrReadBack } from "../undo/unknownOutcome";

export const SENSITIVITY_MIN = 1;
export const SENSITIVITY_MAX = 10;
export const SENSITIVITY_WRITE_DELAY_MS = 300;
export const SENSITIVITY_FAILURE_SHOWN_MS = 4000;

/**
 * Pending sensitivity writes, one per layer: a change restarts only its own layer's timer, so moving
 * the slider on one layer never drops the write of another.
 */
export class SensitivityWrites {
  private readonly timers = new Map<number, ReturnType<typeof setTimeout>>();

  constructor(
    private readonly write: (layerId: number, value: number) => Promise<boolean>,
    private readonly onFailed: () => void,
    private readonly delayMs = SENSITIVITY_WRITE_DELAY_MS,
  ) {}

  schedule(layerId: number, value: number): void {
    clearTimeout(this.timers.get(layerId));
    this.timers.set(
      layerId,
      setTimeout(() => {
        this.timers.delete(layerId);
        void this.write(layerId, value).then((ok) => ok || this.onFailed());
      }, this.delayMs),
    );
  }

  cancel(): void {
    this.timers.forEach((t) => clearTimeout(t));
    this.timers.clear();
  }
}

type SensitivityDevice = Pick<KeymapDevice, "getKnobSensitivity" | "setKnobSensitivity">;

/**
 * `device` is the keyboard while it is connected and unlocked, else null; `inputs` re-read it;
 * `recheckUnsaved` reads the keyboard's unsaved flag again after a write left unanswered.
 */
export function useKnobSensitivity(
  device: SensitivityDevice | null,
  inputs: unknown[],
  recheckUnsaved: () => Promise<void>,
) {
  const [sensitivities, setSensitivities] = useState<number[] | undefined>(undefined);
  const deviceRef = useLatest(device);
  const recheckRef = useLatest(recheckUnsaved);

  useEffect(() => {
    if (!device) {
      setSensitivities(undefined);
      return;
    }
    let current = true;
    device.getKnobSensitivity().then(
      (list) => {
        if (!current) return;
        if (list.length > 0) setSensitivities(list);
        else console.warn("Knob sensitivity read failed:", list);
      },
      (error) => console.warn("Failed to read knob sensitivity", error),
    );
    return () => void (current = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [device, ...inputs]);

  const setSensitivity = useCallback(async (layerId: number, value: number) => {
    const d = deviceRef.current;
    if (!d) return false;
    const readBack = async () => {
      const list = await d.getKnobSensitivity();
      if (list.length > 0) setSensitivities(list);
      await recheckRef.current().catch((error) => console.warn("Reading the unsaved flag back failed", error));
      return list;
    };
    try {
      await writeOrReadBack(
        async () => {
          const code = await d.setKnobSensitivity(layerId, value);
          if (code !== 0) throw new KeyboardRefusal(`Knob sensitivity refused with code ${code}`);
        },
        async () => (await readBack())[layerId] === value,
      );
      return true;
    } catch (error) {
      console.warn("Failed to set knob sensitivity", error);
      if (error instanceof KeyboardRefusal)
        await readBack().catch((readError) => console.warn("Failed to read knob sensitivity", readError));
      return false;
    }
  }, []);

  return { sensitivities, setSensitivities, setSensitivity };
}

/** The list with one layer's value changed (a new list, created when there was none). */
export function withSensitivity(list: readonly number[] | undefined, layerId: number, value: number): number[] {
  const next = [...(list ?? [])];
  for (let i = next.length; i < layerId; i++) next[i] = SENSITIVITY_MIN;
  next[layerId] = value;
  return next;
}
