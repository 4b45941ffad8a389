import { describe, expect, it } from "vitest";
import {
  heldByMonitor,
  normalizeEntries,
  rowAccessibleName,
  rowSuffix,
  rowTooltip,
} from "../../src/app/connect/deviceEntries";
import { batteryText, integritySummary, readIntegrity } from "../../src/app/header/integrity";
import { translate, type TextKey } from "../../src/i18n";
import type { DeviceEntry } from "../../src/app/keyboardLink";

const en = (k: TextKey) => translate("en", k);

describe("device list entries", () => {
  it("reads odd native entries into rows that can be shown and opened", () => {
    const rows = normalizeEntries([
      { label: "", id: "/dev/ttyACM1", kind: "studio", busyReason: null, connected: false },
      { label: "Pad", id: "/dev/ttyACM2", kind: "tablet", busyReason: 7, connected: "yes" },
      { label: "No id", kind: "studio" },
      { label: "dup", id: "/dev/ttyACM1", kind: "studio" },
      null,
      "junk",
      { label: "Mon", id: "/dev/ttyACM0", kind: "busy", busyReason: "  ", connected: false },
    ]);
    expect(rows).toEqual([
      { label: "/dev/ttyACM1", id: "/dev/ttyACM1", kind: "studio", busyReason: null, connected: false },
      { label: "Pad", id: "/dev/ttyACM2", kind: "other", busyReason: null, connected: false },
      { label: "Mon", id: "/dev/ttyACM0", kind: "busy", busyReason: null, connected: false },
    ]);
    expect(normalizeEntries({ not: "a list" })).toEqual([]);
  });

  it("takes the monitor's hold from the entry's cause, never from its text", () => {
    const [held, worded, odd] = normalizeEntries([
      {
        label: "KB",
        id: "/dev/ttyACM0",
        kind: "busy",
        busyReason: "被监控占用",
        connected: false,
        busyCause: "monitor",
      },
      { label: "KB", id: "/dev/ttyACM1", kind: "busy", busyReason: "被监控占用", connected: false },
      { label: "KB", id: "/dev/ttyACM2", kind: "busy", busyReason: "x", connected: false, busyCause: "toString" },
    ]);
    expect(held.busyCause).toBe("monitor");
    expect(heldByMonitor(held)).toBe(true);
    expect(heldByMonitor(worded)).toBe(false);
    expect(odd).toEqual({ label: "KB", id: "/dev/ttyACM2", kind: "busy", busyReason: "x", connected: false });
  });

  it("describes a row", () => {
    const busy: DeviceEntry = { label: "KB", id: "COM5", kind: "busy", busyReason: "被监控占用", connected: false };
    expect(rowSuffix(busy, "Connected")).toBe("（被监控占用）");
    expect(rowSuffix({ ...busy, connected: true }, "Connected")).toBe("（Connected）");
    expect(rowSuffix({ ...busy, busyReason: null }, "Connected")).toBe("");
    expect(rowAccessibleName(busy)).toBe("KB（COM5）");
    expect(rowTooltip(busy)).toBe("KB · COM5");
  });
});

describe("header texts", () => {
  it("summarises an incomplete monitor install with the ideographic comma", () => {
    const record = readIntegrity({ ok: false, missing: ["a.ps1", "b.ps1"], modified: ["c.ps1"] });
    expect(integritySummary(record, en)).toBe(
      "Missing monitor files: a.ps1、b.ps1 Outdated or modified monitor files: c.ps1",
    );
    expect(integritySummary(readIntegrity({ ok: false, modified: ["c"] }), en)).toBe(
      "Outdated or modified monitor files: c",
    );
  });

  it.each([
    [{ level: 85, valid: true }, "en", "Battery: 85%"],
    [{ level: 85, valid: false }, "en", "Battery: Abnormal"],
    [{ level: 40, valid: true }, "zh", "电量: 40%"],
  ])("battery %j in %s", (battery, lang, text) => {
    expect(batteryText(battery, (k) => translate(lang, k))).toBe(text);
  });
});
