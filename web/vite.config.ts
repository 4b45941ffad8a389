import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

const require = createRequire(import.meta.url);
const pkg = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string };

// The interface font ships with npm; the pages load it as "/Inter.woff2".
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

// The pages are served from dorvalink://localhost/ by the desktop program; relative URLs keep the
// same build usable from the development server and from a plain file tree in tests.
export default defineConfig({
  base: "./",
  plugins: [react(), interFont()],
  define: { __APP_VERSION__: JSON.stringify(pkg.version) },
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: "es2022",
    rollupOptions: {
      input: { index: "index.html" },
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
