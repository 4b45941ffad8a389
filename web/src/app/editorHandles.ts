/** What the main window asks of its editor: clear the edit history, reset the keyboard's settings. */
export interface EditorHandles {
  resetHistory: () => void;
  resetSettings: () => Promise<boolean>;
}

/** The answers while no editor is shown. */
export const NO_EDITOR: EditorHandles = {
  resetHistory: () => {},
  resetSettings: async () => false,
};
