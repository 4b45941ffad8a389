// The one-line status under the sidebar block's title.
import type { TextKey, Translate } from "../../i18n";
import type { MonitorControls } from "../controls/monitorControls";
import { harnessLabel } from "../harness";

/** The text of a "monitor_progress" payload while a switch runs. */
export const MONITOR_PROGRESS_KEYS: ReadonlyMap<string, TextKey> = new Map([
  ["checking", "monitorChecking"],
  ["replacing", "monitorReplacing"],
  ["starting", "monitorStarting"],
]);

export type StatusInput = Pick<
  MonitorControls,
  "monitorState" | "monitorBusyAction" | "monitorProgress" | "monitorMode" | "liveHarness" | "liveLayer"
>;

export function statusLine(c: StatusInput, t: Translate): string {
  if (c.monitorState === "busy") {
    if (c.monitorBusyAction === "stop") return t("monitorStopping");
    return t((c.monitorProgress !== null && MONITOR_PROGRESS_KEYS.get(c.monitorProgress)) || "monitorChecking");
  }
  if (c.monitorState !== "on") return t("monitorOff");
  if (c.monitorMode === "auto") {
    const parts = [t("harnessModeAuto")];
    if (c.liveHarness) parts.push(harnessLabel(c.liveHarness));
    if (c.liveLayer !== undefined && c.liveLayer >= 0) parts.push(`L${c.liveLayer}`);
    return parts.join(" · ");
  }
  if (c.monitorMode === "codex") return t("monitorOn");
  if (c.monitorMode === "off") return t("monitorOff");
  return harnessLabel(c.monitorMode);
}
