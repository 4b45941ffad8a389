// The slot states' icon and texts, shared by the token panel, the capsule and the task card:
// 0 idle, 1 running, 2 done, 3 offline, 4 none (a slot beyond the active ones).
import { Check, Circle, Minus, Play, X, type LucideIcon } from "lucide-react";
import type { TextKey } from "../i18n/en";
import "./taskState.css";

export const TASK_STATE_KEYS: readonly TextKey[] = [
  "taskStateIdle",
  "taskStateRunning",
  "taskStateDone",
  "taskStateOffline",
  "taskStateNone",
];

const ICON_BY_STATE: readonly LucideIcon[] = [Circle, Play, Check, X, Minus];
const TONE_BY_STATE = ["dv-state-idle", "dv-state-running", "dv-state-done", "dv-state-offline", "dv-state-none"];

export function TaskStateIcon({ state, size = 14, className }: { state: number; size?: number; className?: string }) {
  const known = Number.isInteger(state) && state >= 0 && state <= 4 ? state : 4;
  const Icon = ICON_BY_STATE[known];
  const classes = ["dv-state-icon", TONE_BY_STATE[known], className].filter(Boolean).join(" ");
  return <Icon size={size} strokeWidth={2} aria-hidden="true" className={classes} />;
}
