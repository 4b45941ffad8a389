import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { en } from "../../src/i18n/en";
import { zh } from "../../src/i18n/zh";
import { LanguageProvider, fill, translate, useI18n, useLocalStorageState } from "../../src/i18n";

afterEach(cleanup);

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  it("hold the same keys in the same order, each with a text and the same placeholders", () => {
    expect(Object.keys(zh)).toEqual(Object.keys(en));
    for (const key of Object.keys(en) as Array<keyof typeof en>) {
      expect(en[key].trim(), key).not.toBe("");
      expect(zh[key].trim(), key).not.toBe("");
      expect(placeholders(zh[key]), key).toEqual(placeholders(en[key]));
    }
  });

  it("know every key the pages look up", () => {
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name)) files.push(path);
      }
    };
    walk(join(__dirname, "../../src"));
    const used = new Set<string>();
    for (const file of files)
      for (const m of readFileSync(file, "utf8").matchAll(/\bt\(\s*"([A-Za-z0-9]+)"\s*\)/g)) used.add(m[1]);
    expect(used.size).toBeGreaterThan(20);
    expect([...used].filter((k) => !(k in en))).toEqual([]);
  });
});

describe("translate", () => {
  it.each([
    ["zh", "connectFailed", "无法连接到所选设备"],
    ["en", "connectFailed", "Failed to connect to the chosen device"],
    ["fr", "connectFailed", "Failed to connect to the chosen device"],
    ["zh", "noSuchKey", "noSuchKey"],
    ["en", "languageChinese", "中文"],
  ])("%s %s", (lang, key, text) => {
    expect(translate(lang, key)).toBe(text);
  });

  it("fills the first placeholder only", () => {
    expect(fill(translate("en", "keymapSaveFailedCode"), "code", 3)).toBe(
      "Save failed (firmware error code: 3). If it keeps failing, do a “Settings reset” first and retry.",
    );
    expect(fill("{n} and {n}", "n", 1)).toBe("1 and {n}");
  });
});

function Probe() {
  const { t, lang, setLang } = useI18n();
  return (
    <div>
      <span data-testid="text">{t("connectDevice")}</span>
      <span data-testid="lang">{lang}</span>
      <button onClick={() => setLang("en")}>en</button>
    </div>
  );
}

describe("LanguageProvider", () => {
  beforeEach(() => localStorage.clear());

  it("starts in Chinese on an empty storage and stores the bare code", () => {
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    expect(screen.getByTestId("text").textContent).toBe("连接设备");
    expect(localStorage.getItem("ezadir-language")).toBe("zh");
    expect(document.body.lang).toBe("zh-CN");
  });

  it("switches every text at once and keeps the choice, on the body and not the root", () => {
    // A change of the root's language makes WebKitGTK rebuild the style environment, and it keeps
    // memory from each rebuild: the root keeps the language the page started in.
    document.documentElement.lang = "zh-CN";
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    act(() => screen.getByText("en").click());
    expect(screen.getByTestId("text").textContent).toBe("Connect device");
    expect(localStorage.getItem("ezadir-language")).toBe("en");
    expect(document.body.lang).toBe("en");
    expect(document.documentElement.lang).toBe("zh-CN");
  });

  it("reads an unknown stored language as English", () => {
    localStorage.setItem("ezadir-language", "fr");
    render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    expect(screen.getByTestId("text").textContent).toBe("Connect device");
    expect(screen.getByTestId("lang").textContent).toBe("fr");
    expect(document.body.lang).toBe("en");
  });

  it("falls back to Chinese without a provider", () => {
    render(<Probe />);
    expect(screen.getByTestId("text").textContent).toBe("连接设备");
  });
});

describe("useLocalStorageState", () => {
  afterEach(() => vi.restoreAllMocks());

  it("keeps working in memory when storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("blocked");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("blocked");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    function Counter() {
      const [n, setN] = useLocalStorageState("dv.count", 1, { deserialize: Number });
      return <button onClick={() => setN(n + 1)}>{n}</button>;
    }
    render(<Counter />);
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("2");
    expect(warn).toHaveBeenCalledWith('读取 localStorage["dv.count"] 失败，改用默认值');
    expect(warn).toHaveBeenCalledWith('写入 localStorage["dv.count"] 失败（已忽略）');
  });

  it("stores objects as JSON and uses a given serializer", () => {
    localStorage.clear();
    function Both() {
      useLocalStorageState("dv.obj", { a: 1 });
      useLocalStorageState("dv.custom", 5, { serialize: (v) => `n=${v}` });
      return null;
    }
    render(<Both />);
    expect(localStorage.getItem("dv.obj")).toBe('{"a":1}');
    expect(localStorage.getItem("dv.custom")).toBe("n=5");
  });
});
