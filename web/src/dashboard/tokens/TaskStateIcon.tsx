// The icon of a slot state, shared by the token panel, the capsule and the task card.
import { Check, Circle, Minus, Play, X, type LucideIcon } from "lucide-react";
import type { TextKey } from "../../i18n";
import "./taskState.css";

/** Text keys of the slot states 0 idle, 1 running, 2 done, 3 offline, 4 none. */
export const TASK_STATE_KEYS: readonly TextKey[] = [
  "taskStateIdle",
  "taskStateRunning",
  "taskStateDone",
  "taskStateOffline",
  "taskStateNone",
];

export const ICON_BY_STATE: readonly LucideIcon[] = [Circle, Play, Check, X, Minus];

/** Tone classes by state: content at 40 %, primary, success, content at 30 %, content at 20 %. */
export const TONE_BY_STATE: readonly string[] = [
  "dv-tone-idle",
  "dv-tone-running",
  "dv-tone-done",
  "dv-tone-offline",
  "dv-tone-none",
];

/** The text key of a state; anything outside 0 to 4 reads as "none". */
export function taskStateKey(state: number): TextKey {
  return TASK_STATE_KEYS[Number.isInteger(state) && state >= 0 && state <= 4 ? state : 4];
}

export function TaskStateIcon({ state, size = 14, className }: { state: number; size?: number; className?: string }) {
  const index = Number.isInteger(state) && state >= 0 && state <= 4 ? state : 4;
  const Icon = ICON_BY_STATE[index];
  return (
    <Icon
      size={size}
      strokeWidth={2}
      aria-hidden="true"
      className={[TONE_BY_STATE[index], className].filter(Boolean).join(" ")}
    />
  );
}
