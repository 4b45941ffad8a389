import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import { CJK_FACES, cjkFontFiles } from "./scripts/cjk-font.ts";

const require = createRequire(import.meta.url);
const pkg = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string };

// The interface font ships with npm; theme-boot.js loads it as "/Inter.woff2".
function interFont(): Plugin {
  const file = () => readFileSync(require.resolve("@fontsource-variable/inter/files/inter-latin-wght-normal.woff2"));
  return {
    name: "dv-inter-font",
    configureServer(server) {
      server.middlewares.use("/Inter.woff2", (_req, res) => {
        res.setHeader("Content-Type", "font/woff2");
        res.end(file());
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "Inter.woff2", source: file() });
    },
  };
}

// The Chinese interface's font: the part of the system's Noto Sans CJK SC the pages' texts use
// (scripts/cjk-font.ts), loaded by theme-boot.js as "/NotoSansCJKsc-Regular.otf" and "-Bold.otf".
function cjkFont(): Plugin {
  const src = fileURLToPath(new URL("./src", import.meta.url));
  let files: Promise<{ file: string; bytes: Buffer }[]> | undefined;
  const built = () => (files ??= cjkFontFiles(src));
  return {
    name: "dv-cjk-font",
    configureServer(server) {
      for (const { file } of CJK_FACES)
        server.middlewares.use(`/${file}`, (_req, res, next) => {
          built()
            .then((all) => {
              res.setHeader("Content-Type", "font/otf");
              res.end(all.find((f) => f.file === file)!.bytes);
            })
            .catch(next);
        });
    },
    async generateBundle() {
      for (const { file, bytes } of await cjkFontFiles(src))
        this.emitFile({ type: "asset", fileName: file, source: bytes });
    },
  };
}

// The licence notice ships with the pages as the module "virtual:notice", read from the project's
// NOTICE file; a missing or empty file fails the build.
export function noticeText(file: string): Plugin {
  const id = "virtual:notice";
  return {
    name: "dv-notice",
    resolveId: (source) => (source === id ? "\0" + id : undefined),
    load(resolved) {
      if (resolved !== "\0" + id) return undefined;
      this.addWatchFile(file);
      let text = "";
      try {
        text = readFileSync(file, "utf8");
      } catch {
        // Reported below, like an empty file.
      }
      if (!text.trim()) this.error(`The licence notice ${file} is missing or empty; it must ship with the build`);
      return `export default ${JSON.stringify(text)};`;
    },
  };
}

// The main window's first screen, drawn by the app's components at build time, goes into index.html's
// root: the window shows it as soon as the page and its styles arrive, and the app's first commit
// replaces it with the same picture. One copy per language and theme; theme-boot.js names the one
// that shows (none in the floating windows).
function firstScreen(): Plugin {
  const root = '<div id="root"></div>';
  return {
    name: "dv-first-screen",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        if (!ctx.filename.endsWith("index.html")) return html;
        if (!html.includes(root)) throw new Error(`index.html has no ${root} for the first screen`);
        const dir = mkdtempSync(join(tmpdir(), "dv-first-screen-"));
        try {
          const out = join(dir, "first-screen.html");
          execFileSync(process.execPath, [fileURLToPath(new URL("./scripts/first-screen.mjs", import.meta.url)), out], {
            stdio: ["ignore", "inherit", "inherit"],
          });
          return html.replace(root, `<div id="root">${readFileSync(out, "utf8")}</div>`);
        } finally {
          rmSync(dir, { recursive: true, force: true });
        }
      },
    },
  };
}

// The pages are served from dorvalink://localhost/ by the desktop program; relative URLs keep the
// same build usable from the development server and from a plain file tree in tests.
export default defineConfig({
  base: "./",
  plugins: [
    react(),
    interFont(),
    cjkFont(),
    noticeText(fileURLToPath(new URL("../NOTICE", import.meta.url))),
    firstScreen(),
  ],
  define: { __APP_VERSION__: JSON.stringify(pkg.version) },
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: "es2022",
    rollupOptions: {
      input: { index: "index.html", download: "download.html" },
      output: {
        // The dictionaries are one shared module that every window role imports.
        manualChunks: (id) => (/[\\/]src[\\/]i18n[\\/](en|zh)\.ts$/.test(id) ? "texts" : undefined),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["test/**/*.test.{ts,tsx}", "src/**/*.test.{ts,tsx}"],
    // Limits against hangs, sized for a busy two-core machine; no test is about speed.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
