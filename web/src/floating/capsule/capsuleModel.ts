// What the capsule shows, computed from the last live snapshot: the four slot states and the task
// card's content for a selected slot.
import type { LiveSnapshot } from "../../dashboard/monitorHttp";
import { harnessLabel } from "../../dashboard/harness";
import { clamp } from "../placement/geometry";
import type { FloatingDetailModel } from "../detailView";

/** 0 idle, 1 running, 2 done, 3 offline, 4 none (beyond the active slots). */
export function slotStates(snapshot: LiveSnapshot | null, monitorError: boolean): number[] {
  const active = snapshot && snapshot.mode !== "off" ? clamp(Math.floor(snapshot.win), 0, 4) : 0;
  return [0, 1, 2, 3].map((k) => {
    if (monitorError) return 3;
    if (k >= active) return 4;
    const s = snapshot?.states[k];
    return typeof s === "number" && Number.isInteger(s) && s >= 0 && s <= 4 ? s : 3;
  });
}

export interface ModelInputs {
  slot: number;
  snapshot: LiveSnapshot | null;
  monitorError: boolean;
  states: number[];
  showTokens: boolean;
  pageError: string;
  noMonitorText: string;
  theme?: string;
}

const present = (text: string | undefined) => (text ? text : undefined);

export function buildDetailModel(i: ModelInputs): FloatingDetailModel {
  const snap = i.snapshot;
  const task = !i.monitorError && snap ? (snap.tasks?.[i.slot] ?? undefined) : undefined;
  const harness = snap?.harness ? harnessLabel(snap.harness) : "";
  const source = snap?.harness ? snap.sources[snap.harness] : undefined;
  const error =
    present(i.pageError) ?? (source && !source.ok ? present(source.error) : undefined) ?? present(snap?.banner);
  const tokens = snap?.harness ? snap.tokensToday[snap.harness] : undefined;
  return {
    slot: i.slot,
    harness: harness || i.noMonitorText,
    state: i.states[i.slot],
    title: task?.title,
    activity: task?.activity,
    project: task?.project,
    updated: task?.updated,
    statusUpdated: snap?.updated,
    tokens: typeof tokens === "number" ? tokens : undefined,
    showTokens: i.showTokens,
    monitorError: i.monitorError,
    error,
    theme: i.theme,
  };
}
