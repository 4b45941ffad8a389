import { describe, expect, it } from "vitest";
import { ThemeStore, resolveTheme } from "../../src/app/ui/theme";

function fakeMedia(matches: boolean) {
  const listeners = new Set<() => void>();
  return {
    matches,
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    set(value: boolean) {
      this.matches = value;
      for (const l of listeners) l();
    },
  };
}

function fakeStorage(initial: Record<string, string> = {}, broken = false) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => {
      if (broken) throw new Error("blocked");
      return data.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (broken) throw new Error("blocked");
      data.set(k, v);
    },
  };
}

function makeStore(stored: Record<string, string>, systemDark: boolean, broken = false) {
  const media = fakeMedia(systemDark);
  const storage = fakeStorage(stored, broken);
  const root = document.createElement("html");
  const store = new ThemeStore({ storage, media: media as unknown as MediaQueryList, root });
  return { store, media, storage, root };
}

describe("theme", () => {
  it.each([
    ["system", false, "light"],
    ["system", true, "dark"],
    ["light", true, "light"],
    ["dark", false, "dark"],
  ] as const)("preference %s with system dark %s gives %s", (preference, dark, theme) => {
    expect(resolveTheme(preference, dark)).toBe(theme);
  });

  it.each([
    [{}, "system"],
    [{ "dv.theme": "dark" }, "dark"],
    [{ "dv.theme": "purple" }, "system"],
    [{ "dv.theme": "" }, "system"],
  ])("reads %j as %s", (stored, preference) => {
    expect(makeStore(stored, false).store.getPreference()).toBe(preference);
  });

  it("applies the theme to the root and follows the system only under 'system'", () => {
    const { store, media, root, storage } = makeStore({}, false);
    expect(root.dataset.theme).toBe("light");
    expect(root.style.colorScheme).toBe("light");
    let notified = 0;
    store.subscribe(() => notified++);
    media.set(true);
    expect(root.dataset.theme).toBe("dark");
    store.setPreference("light");
    expect(storage.data.get("dv.theme")).toBe("light");
    media.set(false);
    media.set(true);
    expect(root.dataset.theme).toBe("light");
    expect(notified).toBe(2);
  });

  it("still works in memory when storage is blocked", () => {
    const { store, root } = makeStore({}, true, true);
    expect(store.getPreference()).toBe("system");
    expect(root.dataset.theme).toBe("dark");
    store.setPreference("light");
    expect(root.dataset.theme).toBe("light");
  });
});
