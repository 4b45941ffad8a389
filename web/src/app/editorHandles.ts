/**
 * What the main window asks of its editor: clear the edit history, reset the keyboard's settings,
 * and whether the keyboard holds changes not yet saved.
 */
export interface EditorHandles {
  resetHistory: () => void;
  resetSettings: () => Promise<boolean>;
  hasUnsavedChanges: () => boolean;
}

/** The answers while no editor is shown. */
export const NO_EDITOR: EditorHandles = {
  resetHistory: () => {},
  resetSettings: async () => false,
  hasUnsavedChanges: () => false,
};
