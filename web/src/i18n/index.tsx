import { createContext, useCallback, useContext, useEffect, useMemo, type ReactNode } from "react";
import { en, type TextKey } from "./en";
import { zh } from "./zh";
import { useLocalStorageState } from "./useLocalStorageState";

export type { TextKey } from "./en";
export { useLocalStorageState } from "./useLocalStorageState";

export const LANGUAGE_STORAGE_KEY = "ezadir-language";
export type Lang = string;

const dictionaries: Record<string, Record<string, string>> = { zh, en };

/** Values put in place of a text's `{name}` placeholders. */
export type TextParams = Record<string, string | number>;

/**
 * The text of `key` in `lang`, its placeholders filled from `params`; English when that language lacks
 * it, the key itself when both do.
 */
export function translate(lang: Lang, key: TextKey | string, params?: TextParams): string {
  const dict = lang === "zh" ? dictionaries.zh : dictionaries.en;
  let text = dict[key] ?? dictionaries.en[key] ?? key;
  for (const [name, value] of Object.entries(params ?? {})) text = fill(text, name, value);
  return text;
}

/** The `lang` attribute for a language code. */
export function htmlLang(lang: Lang): string {
  return lang === "zh" ? "zh-CN" : "en";
}

export type Translate = (key: TextKey, params?: TextParams) => string;

interface I18nValue {
  t: Translate;
  lang: Lang;
  setLang: (lang: Lang) => void;
}

const zhT: Translate = (key, params) => translate("zh", key, params);
const fallback: I18nValue = { t: zhT, lang: "zh", setLang: () => {} };
const I18nContext = createContext<I18nValue>(fallback);

/** The page's language, kept in local storage; `defaultLang` serves while nothing is stored. */
export function LanguageProvider({ children, defaultLang = "zh" }: { children: ReactNode; defaultLang?: Lang }) {
  const [lang, setLangState] = useLocalStorageState<Lang>(LANGUAGE_STORAGE_KEY, defaultLang);

  // The language a switch sets is the body's, which holds every text, dialog and popover of the page:
  // WebKitGTK rebuilds the document's style environment for each change of the root element's
  // language and keeps about a megabyte of text shaping from every rebuild. The root keeps the
  // language the page started in (the boot script sets it for the first screen).
  useEffect(() => {
    document.body.lang = htmlLang(lang);
  }, [lang]);

  const t = useCallback<Translate>((key, params) => translate(lang, key, params), [lang]);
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
