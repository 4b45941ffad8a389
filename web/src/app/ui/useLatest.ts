import { useInsertionEffect, useRef } from "react";

/**
 * A ref that holds the value of the last committed render, for callbacks that must stay stable but
 * read the newest props. It is written after the commit, never during render, and before any layout
 * or passive effect runs, so effects and event handlers read the committed value.
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useInsertionEffect(() => {
    ref.current = value;
  });
  return ref;
}
