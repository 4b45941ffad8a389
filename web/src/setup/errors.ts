// Reading thrown values, whatever their kind: the flows show messages and causes as text.
import { useCallback } from "react";
import { useLatest } from "../app/ui/useLatest";

/** An error's message, a string itself, an object's `message`, else the value as text (empty for none). */
export function errMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error === null || error === undefined) return "";
  if (typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

/** The `cause` of a thrown value, if it carries one. */
export function errCause(error: unknown): unknown {
  return typeof error === "object" && error !== null && "cause" in error
    ? (error as { cause: unknown }).cause
    : undefined;
}

/** An error whose message is a code that doubles as a page text key. */
export const codeError = (code: string, cause?: unknown): Error =>
  cause === undefined ? new Error(code) : new Error(code, { cause });

export const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * A dialog's close handler called at most once per opening: the close button and the dialog's own
 * close event (which follows when the owner closes it) would otherwise both report it.
 */
export function useCloseOnce(open: boolean, onClose: () => void): () => void {
  const state = useLatest({ open, onClose });
  return useCallback(() => {
    if (!state.current.open) return;
    state.current.open = false;
    state.current.onClose();
  }, []);
}
