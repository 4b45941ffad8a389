import type { Bridge, Unlisten } from "./index";

type Handler = (args: Record<string, unknown> | Uint8Array) => unknown | Promise<unknown>;

/** A bridge for page tests: commands answered by registered handlers, events emitted by the test. */
export class FakeBridge implements Bridge {
  readonly native = true;
  readonly calls: Array<{ command: string; args: Record<string, unknown> | Uint8Array }> = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  handle(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  async invoke<T>(command: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) throw `Command ${command} not found`;
    return (await handler(args)) as T;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler as (payload: unknown) => void);
    this.listeners.set(event, set);
    return () => set.delete(handler as (payload: unknown) => void);
  }

  emit(event: string, payload: unknown): void {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}
