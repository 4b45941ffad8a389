// The keymap editor as the main window uses it.
import "./editor.css";

export { Keyboard, type KeyboardProps } from "./keyboard/Keyboard";
export {
  useKeymapLayers,
  type KeymapLayers,
  type KeymapLayerName,
  type KeymapLayerPreset,
} from "./keyboard/keymapLayers";
export { UndoRedoContext, useUndoRedo, useHistoryShortcuts, type UndoRedo } from "./undo/useUndoRedo";
export { saveKeymap, discardKeymap, resetKeyboardSettings, type HandlerEnv } from "./undo/appHandlers";
export { outcomeText, type ToastOutcome } from "./undo/saveOutcome";
export { rpcKeymapDevice } from "./data/rpcDevice";
export type { KeymapDevice } from "./data/device";
export { useKeymapEditorRoot, KeymapEditorArea, type KeymapEditorRoot } from "./EditorRoot";
