import { createContext, useCallback, useContext } from "react";
import { editorText, type EditorTextKey } from "./texts";

/** The page's language as the editor sees it; the application root provides it. */
export const EditorLangContext = createContext<string>("zh");

export function useEditorText() {
  const lang = useContext(EditorLangContext);
  const t = useCallback((key: EditorTextKey, params?: Record<string, string | number>) => {
    let text = editorText(lang, key);
    for (const [name, value] of Object.entries(params ?? {})) text = text.replace(`{${name}}`, String(value));
    return text;
  }, [lang]);
  return { t, lang, chinese: lang === "zh" };
}
