import { describe, expect, it } from "vitest";
import { bridge, setBridge } from "../src/bridge";
import { FakeBridge } from "../src/bridge/fake";

describe("bridge", () => {
  it("refuses commands outside the desktop program", async () => {
    expect(bridge().native).toBe(false);
    await expect(bridge().invoke("main_window_show")).rejects.toThrow(/only available/);
  });

  it("routes through a replaced bridge and delivers events until unlistened", async () => {
    const fake = new FakeBridge().handle("main_window_visible", () => true);
    const previous = setBridge(fake);
    try {
      expect(await bridge().invoke("main_window_visible")).toBe(true);
      const seen: unknown[] = [];
      const stop = await bridge().listen("main_window_shown", (p) => seen.push(p));
      fake.emit("main_window_shown", null);
      stop();
      fake.emit("main_window_shown", null);
      expect(seen).toEqual([null]);
    } finally {
      setBridge(previous);
    }
  });
});

describe("page code", () => {
  it("calls native commands only through the command wrappers", async () => {
    const { readdirSync, readFileSync } = await import("node:fs");
    const { join, relative } = await import("node:path");
    const root = join(__dirname, "../src");
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) {
          if (path !== join(root, "bridge")) walk(path);
        } else if (
          /\.tsx?$/.test(entry.name) &&
          /bridge\(\)\s*\.\s*invoke|__DV_IPC__/.test(readFileSync(path, "utf8"))
        ) {
          offenders.push(relative(root, path));
        }
      }
    };
    walk(root);
    expect(offenders).toEqual([]);
  });
});
