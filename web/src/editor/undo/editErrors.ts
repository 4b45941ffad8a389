// Why an edit failed, in the words the user sees. The keyboard refusing a change, the keyboard not
// answering and the link failing ask different things of the user, so each has its own text; the
// thrown message itself is only logged.
import { RpcTimeoutError } from "../../rpc/errors";
import type { TextKey } from "../../i18n";

/** The keyboard answered, with a code other than OK. */
export class KeyboardRefusal extends Error {
  constructor(message: string) {
    super(message);
    this.name = "KeyboardRefusal";
  }
}

export function editErrorText(error: unknown): TextKey {
  if (error instanceof KeyboardRefusal) return "editRefused";
  if (error instanceof RpcTimeoutError) return "editTimedOut";
  return "editFailed";
}
