// @vitest-environment node
import { describe, expect, it } from "vitest";
import NOTICE from "virtual:notice";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { noticeText } from "../../vite.config";

describe("the licence notice", () => {
  it("ships the project's NOTICE with its Apache licence text", () => {
    expect(NOTICE).toContain("Apache License, Version 2.0");
    expect(NOTICE.split("\n").length).toBeGreaterThan(10);
  });

  it("fails the build when the NOTICE file is empty or missing", () => {
    const dir = mkdtempSync(join(tmpdir(), "dv-notice-"));
    const empty = join(dir, "NOTICE");
    writeFileSync(empty, "  \n");
    for (const file of [empty, join(dir, "missing")]) {
      const plugin = noticeText(file);
      const context = {
        addWatchFile: () => {},
        error: (message: string) => {
          throw new Error(message);
        },
      };
      const resolved = (plugin.resolveId as (id: string) => string)("virtual:notice");
      expect(() => (plugin.load as (this: unknown, id: string) => unknown).call(context, resolved)).toThrow(
        /missing or empty/,
      );
    }
  });
});
