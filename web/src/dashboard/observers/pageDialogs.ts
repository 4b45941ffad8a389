// The page's built-in confirmation and one-line prompt, in one place so tests can answer them.
export const pageDialogs = {
  confirm: (text: string): boolean => window.confirm(text),
  /** Null when cancelled. */
  prompt: (label: string): string | null => window.prompt(label),
};
