// A failure as the user reads it. A native command rejects with its own text (or null); page code
// and the browser throw Errors; either way the text shown is the failure's own, unchanged.

/** A failure with the text it shows as; `reason` is what was thrown or rejected. */
export class NativeError extends Error {
  override readonly name = "NativeError";

  private constructor(
    message: string,
    readonly reason: unknown,
  ) {
    super(message);
  }

  /**
   * `reason` as a NativeError: an Error's message, a rejection's text, the `message` of an object that
   * carries one, otherwise the value written out ("null" for a rejection without a text).
   */
  static from(reason: unknown): NativeError {
    if (reason instanceof NativeError) return reason;
    return new NativeError(textOf(reason), reason);
  }
}

function textOf(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string")
    return (reason as { message: string }).message;
  return String(reason);
}
