import { useSyncExternalStore } from "react";

/**
 * One part of the connection store: an immutable snapshot that is replaced, never changed, so a
 * component reading it re-renders exactly when something in it differs.
 */
export class Slice<S extends object> {
  private snapshot: S;
  private readonly listeners = new Set<() => void>();

  constructor(initial: S) {
    this.snapshot = initial;
  }

  readonly get = (): S => this.snapshot;

  /** Applies `patch`; listeners hear of it only when a value changed. */
  set(patch: Partial<S>): void {
    const current = this.snapshot as Record<string, unknown>;
    if (Object.entries(patch).every(([key, value]) => Object.is(current[key], value))) return;
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
}

/** The slice's snapshot, or one value of it; the component re-renders when that value changes. */
export function useSlice<S extends object>(slice: Slice<S>): S;
export function useSlice<S extends object, T>(slice: Slice<S>, select: (state: S) => T): T;
export function useSlice<S extends object, T>(slice: Slice<S>, select?: (state: S) => T): S | T {
  const read: () => S | T = select ? () => select(slice.get()) : slice.get;
  return useSyncExternalStore(slice.subscribe, read, read);
}
