// Writes the main window's first screen in every language and theme, drawn by the app's own
// components, as HTML to the file named by the first argument (vite.config.ts puts it into
// index.html). A process of its own: the components need a DOM, given here by jsdom's globals.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { createServer } from "vite";

const out = process.argv[2];
if (!out) throw new Error("usage: first-screen.mjs <output file>");

const { window } = new JSDOM("<!doctype html><html><body></body></html>", { url: "http://localhost/index.html" });
window.matchMedia = (media) => ({ matches: false, media, addEventListener() {}, removeEventListener() {} });
for (const name of [
  "window",
  "document",
  "localStorage",
  "navigator",
  "DOMParser",
  "NodeFilter",
  "HTMLElement",
  "Element",
  "Node",
])
  Object.defineProperty(globalThis, name, { value: name === "window" ? window : window[name], configurable: true });

const server = await createServer({
  root: fileURLToPath(new URL("..", import.meta.url)),
  configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: "custom",
  logLevel: "error",
});
try {
  const { firstScreenHtml } = await server.ssrLoadModule("/src/app/firstScreen.tsx");
  const copies = [];
  for (const lang of ["zh", "en"]) for (const theme of ["light", "dark"]) copies.push(firstScreenHtml(lang, theme));
  writeFileSync(out, copies.join(""));
} finally {
  await server.close();
}
