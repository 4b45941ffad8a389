// Keeps the main window open while a flash or a restore runs: the shell refuses close requests
// until the last holder lets go.
import { bridge } from "../bridge";
import { guardWindowClose } from "../bridge/commands";

let holders = 0;

/** Holds the window open; the returned function lets go (once). A failure is logged with `failureText`. */
export function holdWindowOpen(failureText: string): () => void {
  if (!bridge().native) return () => {};
  holders += 1;
  if (holders === 1) guardWindowClose(true).catch((error) => console.error(failureText, error));
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holders -= 1;
    if (holders === 0) guardWindowClose(false).catch(() => {});
  };
}
