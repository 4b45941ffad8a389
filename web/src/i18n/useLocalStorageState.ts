import { useEffect, useInsertionEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";

export interface LocalStorageStateOptions<T> {
  serialize?: (value: T) => string;
  deserialize?: (text: string) => T;
}

function readStored<T>(key: string, fallback: T, deserialize?: (text: string) => T): T {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return fallback;
    return deserialize ? deserialize(text) : (text as unknown as T);
  } catch {
    console.warn(`读取 localStorage["${key}"] 失败，改用默认值`);
    return fallback;
  }
}

function toStoredText<T>(value: T, serialize?: (value: T) => string): string {
  const custom = serialize?.(value);
  if (custom) return custom;
  if (typeof value === "object" && value !== null) return JSON.stringify(value);
  return String(value);
}

/** Component state mirrored into local storage; storage failures only cost persistence. */
export function useLocalStorageState<T>(
  key: string,
  defaultValue: T,
  options: LocalStorageStateOptions<T> = {},
): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState<T>(() => readStored(key, defaultValue, options.deserialize));
  // Callers usually pass the serializer inline; only the key and the value decide when to write.
  const serialize = useRef(options.serialize);
  useInsertionEffect(() => {
    serialize.current = options.serialize;
  });

  useEffect(() => {
    try {
      window.localStorage.setItem(key, toStoredText(value, serialize.current));
    } catch {
      console.warn(`写入 localStorage["${key}"] 失败（已忽略）`);
    }
  }, [key, value]);

  return [value, setValue];
}
