// Save, discard and settings reset, as the application root runs them for the editor.
import type { KeymapDevice } from "../data/device";
import {
  saveFailureOutcome,
  savePendingOutcome,
  saveReplyOutcome,
  settingsResetFailureOutcome,
  type ToastOutcome,
} from "./saveOutcome";

export const SETTINGS_RESET_TIMEOUT_MS = 30_000;

export interface HandlerEnv {
  device: () => KeymapDevice | null;
  /** Shows an outcome as a toast. */
  toast: (outcome: ToastOutcome) => void;
  confirm: (question: "discardConfirm") => boolean;
  /** Clears the edit history. */
  resetHistory: () => void;
  /** Resolves once edits still queued or running have settled. */
  drainEdits: () => Promise<void>;
  /** A new connection value with the same connection: the editor reads everything again. */
  refreshConnection: () => void;
  /** The toolbar's unsaved flag, taken from the keyboard after a save. */
  setUnsaved?: (unsaved: boolean) => void;
}

/**
 * Saves the keyboard's pending changes. Waits for edits in flight first, so a save pressed right
 * after an edit covers it, and takes the unsaved flag from the keyboard's answer afterwards.
 */
export async function saveKeymap(env: HandlerEnv): Promise<boolean> {
  await env.drainEdits();
  const device = env.device();
  if (!device) return false;
  try {
    const refusal = saveReplyOutcome(await device.saveChanges());
    if (refusal) {
      env.toast(refusal);
      return false;
    }
    const pending = await device.checkUnsavedChanges();
    env.setUnsaved?.(pending);
    env.toast(savePendingOutcome(pending));
    return !pending;
  } catch (error) {
    env.toast(saveFailureOutcome(error));
    return false;
  }
}

export async function discardKeymap(env: HandlerEnv): Promise<boolean> {
  const device = env.device();
  if (!device || !env.confirm("discardConfirm")) return false;
  try {
    if (!(await device.discardChanges())) {
      console.warn("The keyboard did not discard its changes");
      return false;
    }
  } catch (error) {
    console.warn("Discard failed", error);
    return false;
  }
  env.resetHistory();
  env.refreshConnection();
  return true;
}

export async function resetKeyboardSettings(env: HandlerEnv): Promise<boolean> {
  const device = env.device();
  if (!device) {
    env.toast({ kind: "error", key: "settingsResetFailed" });
    return false;
  }
  try {
    if (!(await device.resetSettings(SETTINGS_RESET_TIMEOUT_MS))) {
      env.toast({ kind: "error", key: "settingsResetFailed" });
      return false;
    }
  } catch (error) {
    env.toast(settingsResetFailureOutcome(error));
    return false;
  }
  env.resetHistory();
  env.refreshConnection();
  env.toast({ kind: "success", key: "settingsResetDone" });
  return true;
}
