// What the save and settings-reset handlers tell the user, as toast keys and their parameters.
import { translate } from "../../i18n";
import { NativeError } from "../../bridge/nativeError";

export interface ToastOutcome {
  kind: "success" | "error";
  key: string;
  params?: Record<string, string>;
}

export interface SaveReplyView {
  /** The reply carried the saveChanges member at all. */
  hasSaveChanges: boolean;
  /** The firmware's error code when it refused, else undefined. */
  errorCode?: number;
}

export function saveReplyOutcome(reply: SaveReplyView): ToastOutcome | null {
  if (!reply.hasSaveChanges || reply.errorCode !== undefined) {
    return {
      kind: "error",
      key: "keymapSaveFailedCode",
      params: { code: reply.errorCode !== undefined ? String(reply.errorCode) : "unknown" },
    };
  }
  return null;
}

export function savePendingOutcome(stillPending: boolean): ToastOutcome {
  return stillPending ? { kind: "error", key: "keymapSaveNotPersisted" } : { kind: "success", key: "keymapSaveOk" };
}

export function saveFailureOutcome(error: unknown): ToastOutcome {
  return { kind: "error", key: "keymapSaveFailedError", params: { error: NativeError.from(error).message } };
}

export function settingsResetFailureOutcome(error: unknown): ToastOutcome {
  const text = NativeError.from(error).message;
  if (/timeout/i.test(text)) return { kind: "error", key: "settingsResetSlow" };
  return { kind: "error", key: "settingsResetFailed", params: { suffix: `：${text}` } };
}

/** The text of a toast outcome: the key's text with its parameters, and a suffix appended as is. */
export function outcomeText(lang: string, outcome: Pick<ToastOutcome, "key" | "params">): string {
  const { suffix = "", ...params } = outcome.params ?? {};
  return translate(lang, outcome.key, params) + suffix;
}
