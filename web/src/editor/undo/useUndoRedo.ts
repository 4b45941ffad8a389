import { createContext, useContext, useEffect, useMemo, useSyncExternalStore } from "react";
import { EditRunner, type EditOperation } from "./EditRunner";
import { isHistoryShortcut, shortcutAction } from "./shortcuts";
import { useLatest } from "../../app/ui/useLatest";

export type Submit = (op: EditOperation) => Promise<void>;

export interface UndoRedo {
  submit: Submit;
  undo: () => Promise<void>;
  redo: () => Promise<void>;
  canUndo: boolean;
  canRedo: boolean;
  /** An edit is on its way to the keyboard (or waiting for its answer). */
  busy: boolean;
  reset: () => void;
  /** Resolves once every step queued so far has settled. */
  drain: () => Promise<void>;
}

/** Carries the runner's submit (and the rest) to the editor. */
export const UndoRedoContext = createContext<UndoRedo | null>(null);

export function useUndoRedoContext(): UndoRedo {
  const value = useContext(UndoRedoContext);
  if (!value) throw new Error("useUndoRedoContext must be used within UndoRedoContext");
  return value;
}

/** One edit runner for the whole main window; `onError` reports a failed step. */
export function useUndoRedo(onError: (error: unknown) => void): UndoRedo {
  const onErrorRef = useLatest(onError);
  const runner = useMemo(() => new EditRunner((e) => onErrorRef.current(e)), []);
  const state = useSyncExternalStore(runner.subscribe, runner.getState);
  return useMemo(
    () => ({
      submit: (op: EditOperation) => runner.submit(op),
      undo: () => runner.undo(),
      redo: () => runner.redo(),
      canUndo: state.canUndo,
      canRedo: state.canRedo,
      busy: state.busy,
      reset: () => runner.reset(),
      drain: () => runner.drain(),
    }),
    [runner, state],
  );
}

/** Ctrl/Cmd+Z, Ctrl/Cmd+Shift+Z and Ctrl/Cmd+Y on the window, outside text fields. */
export function useHistoryShortcuts(history: UndoRedo): void {
  const latest = useLatest(history);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isHistoryShortcut(e)) return;
      e.preventDefault();
      const h = latest.current;
      const action = shortcutAction(e, h.canUndo, h.canRedo);
      if (action === "undo") void h.undo();
      if (action === "redo") void h.redo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
