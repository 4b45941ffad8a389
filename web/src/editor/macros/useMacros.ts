// The keyboard's user macros as the editor holds them: read when a readable keyboard appears, after
// every successful save or deletion and on retry; dropped when the keyboard goes or locks.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../app/ui/useLatest";
import type { KeymapDevice } from "../data/device";
import { toUiState, uiToProto, type MacroUiState, type UserMacro } from "./model";

export type MacroError = "macroLoadFailed" | "macroSaveFailed" | "macroDeleteFailed";

export interface Macros {
  state: MacroUiState | undefined;
  error: MacroError | undefined;
  refresh: () => Promise<MacroUiState | undefined>;
  saveMacro: (macro: UserMacro) => Promise<boolean>;
  deleteMacro: (id: number) => Promise<boolean>;
}

type MacroDevice = Pick<KeymapDevice, "getMacros" | "setMacro" | "deleteMacro">;

/** `device` is the keyboard while it is connected and unlocked, else null. */
export function useMacros(device: MacroDevice | null): Macros {
  const [state, setState] = useState<MacroUiState | undefined>(undefined);
  const [error, setError] = useState<MacroError | undefined>(undefined);
  const deviceRef = useLatest(device);
  // Each read is numbered; an answer of an earlier read than the latest is void.
  const seq = useRef(0);

  const refresh = useCallback(async () => {
    const mine = ++seq.current;
    const d = deviceRef.current;
    if (!d) {
      setState(undefined);
      return undefined;
    }
    try {
      const next = toUiState(await d.getMacros());
      if (mine !== seq.current) return undefined;
      setState(next);
      setError(undefined);
      return next;
    } catch (e) {
      console.error("Failed to fetch user macros", e);
      if (mine === seq.current) setError("macroLoadFailed");
      return undefined;
    }
  }, []);

  useEffect(() => {
    if (device) {
      void refresh();
      return;
    }
    seq.current++;
    setState(undefined);
    setError(undefined);
  }, [device, refresh]);

  /** One write; a refused one (any code but 0) or a failed one sets `failure` and gives false. */
  const write = useCallback(
    async (send: (d: MacroDevice) => Promise<number>, failure: MacroError, refusedLog?: string, failedLog?: string) => {
      const d = deviceRef.current;
      if (!d) return false;
      try {
        const code = await send(d);
        if (code !== 0) {
          if (refusedLog) console.error(refusedLog, code);
          setError(failure);
          return false;
        }
      } catch (e) {
        console.error(failedLog, e);
        setError(failure);
        return false;
      }
      await refresh();
      return true;
    },
    [refresh],
  );

  const saveMacro = useCallback(
    (macro: UserMacro) =>
      write(
        (d) => d.setMacro(macro.id, macro.name, macro.steps.map(uiToProto)),
        "macroSaveFailed",
        "set_macro failed with code",
        "Failed to save user macro",
      ),
    [write],
  );
  const deleteMacro = useCallback(
    (id: number) => write((d) => d.deleteMacro(id), "macroDeleteFailed", undefined, "Failed to delete user macro"),
    [write],
  );

  return { state, error, refresh, saveMacro, deleteMacro };
}
