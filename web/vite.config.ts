import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The pages are served from dorvalink://localhost/ by the desktop program; relative URLs keep
// the same build usable from the development server and from a plain file tree in tests.
export default defineConfig({
  base: "./",
  plugins: [react()],
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: "es2022",
    rollupOptions: { input: { index: "index.html" } },
  },
  test: {
    environment: "jsdom",
    include: ["test/**/*.test.{ts,tsx}", "src/**/*.test.{ts,tsx}"],
  },
});
