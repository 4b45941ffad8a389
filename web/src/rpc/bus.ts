// The page's notification bus. Handlers run after the publisher has moved on, in the order of
// publication; a handler that throws does not keep the others from running.
import { EventEmitter } from "eventemitter3";
import { useEffect, useInsertionEffect, useRef } from "react";

export type Handler = (value: any) => void;

export const emitter = new EventEmitter();

export function publish(name: string, value: unknown): void {
  const handlers = emitter.listeners(name) as Handler[];
  if (handlers.length === 0) return;
  queueMicrotask(() => {
    for (const handler of handlers) {
      try {
        handler(value);
      } catch (error) {
        console.error(`Notification handler for ${name} failed`, error);
      }
    }
  });
}

/** Subscribes a component to `name` while it is mounted; returns a function that unsubscribes now. */
export function useSub(name: string, handler: Handler): () => void {
  const latest = useRef(handler);
  useInsertionEffect(() => {
    latest.current = handler;
  });
  const remove = useRef<() => void>(() => {});
  useEffect(() => {
    const listener = (value: unknown) => latest.current(value);
    emitter.on(name, listener);
    const off = () => {
      emitter.off(name, listener);
    };
    remove.current = off;
    return off;
  }, [name]);
  return useRef(() => remove.current()).current;
}
