// The main window's editor with the dashboard box in its sidebar, while a keyboard is connected.
// Loaded with the first connection, so the first screen does not carry it.
import { useCallback, useEffect, useRef, type MutableRefObject } from "react";
import { DashboardSidebar } from "../dashboard/DashboardSidebar";
import { KeymapEditorArea, useKeymapEditorRoot } from "../editor";
import type { KeymapEditorRootOptions } from "../editor/EditorRoot";
import { NO_EDITOR, type EditorHandles } from "./editorHandles";

export interface EditorScreenProps extends KeymapEditorRootOptions {
  handles: MutableRefObject<EditorHandles>;
  connectionValue: object;
  unlocked: boolean;
  deviceSerial: string | null;
  onConnect: () => void;
}

export function EditorScreen({ handles, conn, showToast, refreshConnection, ...area }: EditorScreenProps) {
  const editor = useKeymapEditorRoot({ conn, showToast, refreshConnection });
  const { reset } = editor.history;
  const { onResetSettings } = editor;
  const unsaved = useRef(false);
  const onUnsavedChange = useCallback((u: boolean) => void (unsaved.current = u), []);
  useEffect(() => {
    handles.current = { resetHistory: reset, resetSettings: onResetSettings, hasUnsavedChanges: () => unsaved.current };
    return () => void (handles.current = NO_EDITOR);
  }, [handles, reset, onResetSettings]);
  return (
    <KeymapEditorArea
      root={editor}
      connected
      sidebarTop={<DashboardSidebar />}
      onUnsavedChange={onUnsavedChange}
      {...area}
    />
  );
}
