// A write whose answer never came (no answer in time, an answer under another request id, the link
// gone mid-call) may or may not have been applied by the keyboard. Instead of guessing, the editor
// asks the keyboard what it holds: the write counts as done exactly when the keyboard holds the
// change, so what the page shows, and what undo will revert, match the keyboard either way.
import { MetaError } from "../../rpc/errors";
import { NotConnected } from "../data/device";
import { KeyboardRefusal } from "./editErrors";

/** False for the failures after which the keyboard surely did not apply the change. */
export function outcomeUnknown(error: unknown): boolean {
  return !(error instanceof KeyboardRefusal || error instanceof MetaError || error instanceof NotConnected);
}

/**
 * Runs `write` (which throws `KeyboardRefusal` when the keyboard refuses). When its outcome is unknown,
 * `landed` reads back what the keyboard holds (into the page) and tells whether the change is there: if
 * it is, the write counts as done; if not, or if the read fails too, the write's own error stands.
 */
export async function writeOrReadBack(write: () => Promise<void>, landed: () => Promise<boolean>): Promise<void> {
  try {
    await write();
  } catch (error) {
    if (!outcomeUnknown(error)) throw error;
    let held = false;
    try {
      held = await landed();
    } catch (readError) {
      console.warn("Reading back after an unanswered write failed", readError);
    }
    if (!held) throw error;
    console.warn("The keyboard did not answer the write, but holds the change", error);
  }
}
