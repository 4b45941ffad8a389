import { createContext, useCallback, useContext, useEffect, useMemo, type ReactNode } from "react";
import { en, type TextKey } from "./en";
import { zh } from "./zh";
import { useLocalStorageState } from "./useLocalStorageState";

export type { TextKey } from "./en";
export { useLocalStorageState } from "./useLocalStorageState";

export const LANGUAGE_STORAGE_KEY = "ezadir-language";
export type Lang = string;

const dictionaries: Record<string, Record<string, string>> = { zh, en };

/** The text of `key` in `lang`; English when that language lacks it, the key itself when both do. */
export function translate(lang: Lang, key: TextKey | string): string {
  const dict = lang === "zh" ? dictionaries.zh : dictionaries.en;
  return dict[key] ?? dictionaries.en[key] ?? key;
}

/** The root element's `lang` for a language code. */
export function htmlLang(lang: Lang): string {
  return lang === "zh" ? "zh-CN" : "en";
}

export type Translate = (key: TextKey) => string;

interface I18nValue {
  t: Translate;
  lang: Lang;
  setLang: (lang: Lang) => void;
}

const zhT: Translate = (key) => translate("zh", key);
const fallback: I18nValue = { t: zhT, lang: "zh", setLang: () => {} };
const I18nContext = createContext<I18nValue>(fallback);

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [lang, setLangState] = useLocalStorageState<Lang>(LANGUAGE_STORAGE_KEY, "zh");

  useEffect(() => {
    document.documentElement.lang = htmlLang(lang);
  }, [lang]);

  const t = useCallback<Translate>((key) => translate(lang, key), [lang]);
  const setLang = useCallback((next: Lang) => setLangState(next), [setLangState]);
  const value = useMemo(() => ({ t, lang, setLang }), [t, lang, setLang]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  return useContext(I18nContext);
}

/** Puts `value` in place of the first `{name}` of a looked-up text. */
export function fill(text: string, name: string, value: string | number): string {
  return text.replace(`{${name}}`, String(value));
}
