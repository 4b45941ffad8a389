// Keyboard reads are retried a few times: a keyboard that has just reset or is busy flashing its
// storage answers the next try.

export type Sleep = (ms: number) => Promise<void>;
export const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Cancelled extends Error {
  constructor() {
    super("cancelled");
  }
}

export interface CancelFlag {
  cancelled: boolean;
}

/**
 * Calls `read` up to `tries` times, waiting `delayMs` after each failure. Throws the last failure,
 * or `Cancelled` as soon as the flag is set (a cancelled run must store nothing).
 */
export async function readWithRetry<T>(
  read: () => Promise<T>,
  tries: number,
  delayMs: number,
  flag: CancelFlag,
  sleep: Sleep = realSleep,
): Promise<T> {
  let last: unknown;
  for (let attempt = 1; attempt <= tries; attempt++) {
    if (flag.cancelled) throw new Cancelled();
    try {
      const value = await read();
      if (flag.cancelled) throw new Cancelled();
      return value;
    } catch (error) {
      if (error instanceof Cancelled) throw error;
      last = error;
      console.warn(`Keyboard read failed (try ${attempt} of ${tries})`, error);
      if (attempt < tries) await sleep(delayMs);
    }
  }
  if (flag.cancelled) throw new Cancelled();
  throw last;
}

/**
 * Sends a write once more, 120 ms later, when its reply is not accepted or the first try fails.
 * Returns the last reply either way (the caller checks it again); a failing second try throws.
 */
export async function rpcWrite<T>(
  send: () => Promise<T>,
  accept: (reply: T) => boolean,
  sleep: Sleep = realSleep,
): Promise<T> {
  try {
    const reply = await send();
    if (accept(reply)) return reply;
  } catch (error) {
    console.warn("Keyboard write failed, trying once more", error);
  }
  await sleep(120);
  return send();
}
