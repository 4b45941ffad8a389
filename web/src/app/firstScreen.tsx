// Drawn at build time (scripts/first-screen.mjs), never in the page: the main window's first screen
// (header, the "no keyboard" view, footer) as HTML for index.html, so that the window shows it as
// soon as the page and its styles arrive. The app's first commit then replaces it with the same.
import { StrictMode } from "react";
import { renderToString } from "react-dom/server";
import { LANGUAGE_STORAGE_KEY, LanguageProvider } from "../i18n";
import { App } from "./App";
import { setThemePreference, type Theme } from "./ui/theme";

/** The first screen in `lang` and `theme`, marked with the name the boot script shows it by. */
export function firstScreenHtml(lang: "zh" | "en", theme: Theme): string {
  window.localStorage.setItem(LANGUAGE_STORAGE_KEY, lang);
  setThemePreference(theme);
  const markup = renderToString(
    <StrictMode>
      <LanguageProvider>
        <App />
      </LanguageProvider>
    </StrictMode>,
  );
  const frame = new DOMParser().parseFromString(markup, "text/html").querySelector(".dv-app");
  if (!frame) throw new Error("the main window drew no .dv-app frame");
  // Closed dialogs draw nothing; ids belong to the app's own commit; comments only part texts.
  for (const dialog of frame.querySelectorAll("dialog")) dialog.remove();
  for (const element of frame.querySelectorAll("[id]")) element.removeAttribute("id");
  const walker = document.createTreeWalker(frame, NodeFilter.SHOW_COMMENT);
  const comments: Node[] = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  for (const comment of comments) comment.parentNode?.removeChild(comment);
  frame.setAttribute("data-first-screen", `${lang}-${theme}`);
  // A picture of the screen until the app takes over: nothing in it can be focused or pressed.
  frame.setAttribute("inert", "");
  frame.setAttribute("aria-hidden", "true");
  return frame.outerHTML;
}
