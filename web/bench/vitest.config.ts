import { defineConfig } from "vitest/config";

// Benchmarks are not tests: run them with `npm run bench` (needs the simulator built).
export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    testTimeout: 300_000,
  },
});
