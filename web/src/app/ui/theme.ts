import { useSyncExternalStore } from "react";

export type ThemePreference = "light" | "dark" | "system";
export type Theme = "light" | "dark";

export const THEME_STORAGE_KEY = "dv.theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === "light" || value === "dark" || value === "system";
}

export function resolveTheme(preference: ThemePreference, systemDark: boolean): Theme {
  if (preference === "system") return systemDark ? "dark" : "light";
  return preference;
}

interface ThemeEnvironment {
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  media: MediaQueryList | null;
  root: HTMLElement | null;
}

export class ThemeStore {
  private preference: ThemePreference;
  private readonly subscribers = new Set<() => void>();

  constructor(private readonly env: ThemeEnvironment) {
    let stored: unknown = null;
    try {
      stored = env.storage?.getItem(THEME_STORAGE_KEY);
    } catch {
      stored = null;
    }
    this.preference = isThemePreference(stored) ? stored : "system";
    env.media?.addEventListener?.("change", () => {
      if (this.preference === "system") this.apply();
    });
    this.apply();
  }

  getPreference = (): ThemePreference => this.preference;

  getTheme = (): Theme => resolveTheme(this.preference, this.env.media?.matches ?? false);

  setPreference = (next: ThemePreference): void => {
    this.preference = next;
    try {
      this.env.storage?.setItem(THEME_STORAGE_KEY, next);
    } catch {
      // The choice then lasts for this page only.
    }
    this.apply();
  };

  subscribe = (callback: () => void): (() => void) => {
    this.subscribers.add(callback);
    return () => this.subscribers.delete(callback);
  };

  private apply(): void {
    const theme = this.getTheme();
    if (this.env.root) {
      this.env.root.dataset.theme = theme;
      this.env.root.style.colorScheme = theme;
    }
    for (const callback of [...this.subscribers]) callback();
  }
}

function browserEnvironment(): ThemeEnvironment {
  if (typeof window === "undefined") return { storage: null, media: null, root: null };
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  const media = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  return { storage, media, root: document.documentElement };
}

/** The page's one theme store: applies the theme as soon as this module loads. */
export const themeStore = new ThemeStore(browserEnvironment());

export function useTheme(): Theme {
  return useSyncExternalStore(themeStore.subscribe, themeStore.getTheme, themeStore.getTheme);
}

export function useThemePreference(): [ThemePreference, (next: ThemePreference) => void] {
  const preference = useSyncExternalStore(themeStore.subscribe, themeStore.getPreference, themeStore.getPreference);
  return [preference, themeStore.setPreference];
}

export function setThemePreference(next: ThemePreference): void {
  themeStore.setPreference(next);
}
