// The keyboard's user macros as the editor holds them: read when a readable keyboard appears, after
// every successful save or deletion and on retry; dropped when the keyboard goes or locks. A save or
// deletion left unanswered is settled by reading them back: it succeeded when the keyboard holds it.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../app/ui/useLatest";
import type { KeymapDevice } from "../data/device";
import { KeyboardRefusal } from "../undo/editErrors";
import { writeOrReadBack } from "../undo/unknownOutcome";
import { macroToUi, toUiState, uiToProto, type MacroUiState, type UserMacro } from "./model";

export type MacroError = "macroLoadFailed" | "macroSaveFailed" | "macroDeleteFailed";

export interface Macros {
  state: MacroUiState | undefined;
  error: MacroError | undefined;
  refresh: () => Promise<MacroUiState | undefined>;
  saveMacro: (macro: UserMacro) => Promise<boolean>;
  deleteMacro: (id: number) => Promise<boolean>;
}

type MacroDevice = Pick<KeymapDevice, "getMacros" | "setMacro" | "deleteMacro">;

/**
 * `device` is the keyboard while it is connected and unlocked, else null; `recheckUnsaved` reads the
 * keyboard's unsaved flag again after a write left unanswered.
 */
export function useMacros(device: MacroDevice | null, recheckUnsaved: () => Promise<void>): Macros {
  const [state, setState] = useState<MacroUiState | undefined>(undefined);
  const [error, setError] = useState<MacroError | undefined>(undefined);
  const deviceRef = useLatest(device);
  const recheckRef = useLatest(recheckUnsaved);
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

  /**
   * One write; a refused one (any code but 0) or a failed one sets `failure` and gives false. One left
   * unanswered reads the macros back, and counts as done when `landed` finds the change in them.
   */
  const write = useCallback(
    async (
      send: (d: MacroDevice) => Promise<number>,
      landed: (state: MacroUiState) => boolean,
      failure: MacroError,
      failedLog: string,
    ) => {
      const d = deviceRef.current;
      if (!d) return false;
      try {
        await writeOrReadBack(
          async () => {
            const code = await send(d);
            if (code !== 0) throw new KeyboardRefusal(`refused with code ${code}`);
          },
          async () => {
            const state = await refresh();
            await recheckRef.current().catch((e) => console.warn("Reading the unsaved flag back failed", e));
            return state !== undefined && landed(state);
          },
        );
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
        (state) => sameMacro(state, macroToUi({ ...macro, steps: macro.steps.map(uiToProto) })),
        "macroSaveFailed",
        "Failed to save user macro",
      ),
    [write],
  );
  const deleteMacro = useCallback(
    (id: number) =>
      write(
        (d) => d.deleteMacro(id),
        (state) => !state.macros.some((m) => m.id === id),
        "macroDeleteFailed",
        "Failed to delete user macro",
      ),
    [write],
  );

  return { state, error, refresh, saveMacro, deleteMacro };
}

/** Whether the keyboard holds `macro` as written (compared as read back, after the read's corrections). */
const sameMacro = (state: MacroUiState, macro: UserMacro): boolean =>
  JSON.stringify(state.macros.find((m) => m.id === macro.id)) === JSON.stringify(macro);
