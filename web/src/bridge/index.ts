// The only page code that talks to the native side. Every other module imports `bridge`
// (or takes a Bridge in its constructor) so tests can swap in the fake.

export type Unlisten = () => void;

export interface Bridge {
  /** Calls a native command; a raw body (Uint8Array) is sent as bytes, not as JSON arguments. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown> | Uint8Array): Promise<T>;
  /** Subscribes to a native event; the returned function stops the subscription. */
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  /** True when the page runs inside the desktop program. */
  readonly native: boolean;
}

/** window.__DV_IPC__, injected by the desktop program before the page's own scripts run. */
interface NativeChannel {
  /** Resolves with the command's JSON reply; rejects with its rejection value (a text, or null). */
  invoke(command: string, args: unknown): Promise<unknown>;
  /** Resolves once the native side delivers the event to this page. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __DV_IPC__?: NativeChannel;
  }
}

class NativeBridge implements Bridge {
  readonly native = true;
  constructor(private readonly channel: NativeChannel) {}

  invoke<T>(command: string, args?: Record<string, unknown> | Uint8Array): Promise<T> {
    return this.channel.invoke(command, args ?? {}) as Promise<T>;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    return this.channel.listen(event, handler as (payload: unknown) => void);
  }
}

/** Outside the desktop program (a plain browser, the dev server) every command is refused. */
class AbsentBridge implements Bridge {
  readonly native = false;
  invoke<T>(command: string): Promise<T> {
    return Promise.reject(new Error(`Command ${command} is only available in the desktop program`));
  }
  async listen(): Promise<Unlisten> {
    return () => {};
  }
}

let current: Bridge =
  typeof window !== "undefined" && window.__DV_IPC__ ? new NativeBridge(window.__DV_IPC__) : new AbsentBridge();

export function bridge(): Bridge {
  return current;
}

/** Replaces the bridge (tests and the browser fake); returns the previous one. */
export function setBridge(next: Bridge): Bridge {
  const previous = current;
  current = next;
  return previous;
}
