// What the application root needs of the editor: one edit runner for the window, the save,
// discard and settings-reset handlers, and the editor screen bound to the current connection.
import { useCallback, useMemo, type ReactNode } from "react";
import type { RpcConnectionHandle } from "../rpc/client";
import type { KeymapDevice } from "./data/device";
import { rpcKeymapDevice } from "./data/rpcDevice";
import { translate, useI18n } from "../i18n";
import { Keyboard } from "./keyboard/Keyboard";
import { discardKeymap, resetKeyboardSettings, saveKeymap, type HandlerEnv } from "./undo/appHandlers";
import { editErrorText } from "./undo/editErrors";
import { outcomeText, type ToastOutcome } from "./undo/saveOutcome";
import { UndoRedoContext, useHistoryShortcuts, useUndoRedo, type UndoRedo } from "./undo/useUndoRedo";
import { useLatest } from "../app/ui/useLatest";

export interface KeymapEditorRootOptions {
  /** The connection (an RPC connection handle), or null. */
  conn: unknown;
  /** Shows a text as a toast of the given kind. */
  showToast: (text: string, kind: "error" | "success" | "info") => void;
  /** Replaces the connection value with a new one holding the same connection. */
  refreshConnection: () => void;
}

export interface KeymapEditorRoot {
  history: UndoRedo;
  showToast: (text: string, kind: "error" | "success" | "info") => void;
  device: KeymapDevice | null;
  onSave: () => Promise<boolean>;
  onDiscard: () => Promise<boolean>;
  onResetSettings: () => Promise<boolean>;
}

export function useKeymapEditorRoot({ conn, showToast, refreshConnection }: KeymapEditorRootOptions): KeymapEditorRoot {
  const { lang } = useI18n();
  const device = useMemo(() => (conn ? rpcKeymapDevice(conn as RpcConnectionHandle) : null), [conn]);
  const latest = useLatest({ lang, showToast, device, refreshConnection });

  const history = useUndoRedo((error) => {
    console.error("Edit failed", error);
    latest.current.showToast(translate(latest.current.lang, editErrorText(error)), "error");
  });
  useHistoryShortcuts(history);

  const env = useMemo<HandlerEnv>(
    () => ({
      device: () => latest.current.device,
      toast: (o: ToastOutcome) => latest.current.showToast(outcomeText(latest.current.lang, o), o.kind),
      confirm: (q) => window.confirm(translate(latest.current.lang, q)),
      resetHistory: () => history.reset(),
      drainEdits: () => history.drain(),
      refreshConnection: () => latest.current.refreshConnection(),
    }),
    [history],
  );

  const show = useCallback(
    (text: string, kind: "error" | "success" | "info") => latest.current.showToast(text, kind),
    [latest],
  );
  return {
    history,
    showToast: show,
    device,
    onSave: useCallback(() => saveKeymap(env), [env]),
    onDiscard: useCallback(() => discardKeymap(env), [env]),
    onResetSettings: useCallback(() => resetKeyboardSettings(env), [env]),
  };
}

export interface KeymapEditorAreaProps {
  root: KeymapEditorRoot;
  connected: boolean;
  connectionValue: object;
  /** Unlocked and known to be: reads wait until the keyboard has answered the lock query. */
  unlocked: boolean;
  deviceSerial: string | null;
  onConnect: () => void;
  sidebarTop?: ReactNode;
  /** Told whenever the keyboard's unsaved flag changes (false while it is not known). */
  onUnsavedChange?: (unsaved: boolean) => void;
}

export function KeymapEditorArea({
  root,
  connected,
  connectionValue,
  unlocked,
  deviceSerial,
  onConnect,
  sidebarTop,
  onUnsavedChange,
}: KeymapEditorAreaProps) {
  const { history } = root;
  return (
    <UndoRedoContext.Provider value={history}>
      <Keyboard
        connected={connected}
        device={root.device}
        connectionValue={connectionValue}
        unlocked={unlocked}
        deviceSerial={deviceSerial}
        onConnect={onConnect}
        canUndo={history.canUndo}
        canRedo={history.canRedo}
        onUndo={() => void history.undo()}
        onRedo={() => void history.redo()}
        onSave={root.onSave}
        onDiscard={root.onDiscard}
        onToast={root.showToast}
        sidebarTop={sidebarTop}
        onUnsavedChange={onUnsavedChange}
      />
    </UndoRedoContext.Provider>
  );
}
