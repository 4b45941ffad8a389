// When the binding editor sends an edited binding to the keyboard.
import { encodeKeycode, packKeyChord, type KeyBehaviorIds } from "../keys/keyValue";
import type { BehaviorBinding, BehaviorDetails } from "../types";
import { validateBinding } from "./validate";

export type CommitDecision = "commit" | "invalid" | "none";

export function commitDecision(
  edited: BehaviorBinding,
  details: BehaviorDetails | undefined,
  isMacro: boolean,
  layerIds: number[],
): CommitDecision {
  if (isMacro) return "commit";
  if (!details) {
    console.warn("No metadata for behaviour", edited.behaviorId, "- nothing sent");
    return "none";
  }
  return validateBinding(details.metadata, layerIds, edited.param1, edited.param2) ? "commit" : "invalid";
}

/** The parameters a freshly chosen behaviour starts with. */
export function defaultParameters(behaviorId: number, ids: KeyBehaviorIds): { param1: number; param2: number } {
  if (behaviorId === ids.kp) return { param1: encodeKeycode("key", 4, 0), param2: 0 };
  if (behaviorId === ids.keyChord)
    return packKeyChord([
      { kind: "key", id: 4 },
      { kind: "key", id: 5 },
    ]);
  return { param1: 0, param2: 0 };
}
