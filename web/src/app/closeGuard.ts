// Where no tray icon could bring the main window back, closing it ends the program. The native side
// asks this page first ("main_window_close_requested"); while the keyboard holds changes the user has
// not saved, the user is asked. The native side waits only a short while for a first answer, so
// "asking" goes out before the question, which holds the page until the user answers.
import { useCallback } from "react";
import { mainWindowCloseAnswer, type CloseAnswer } from "../bridge/commands/mainWindow";
import { useNativeEvent } from "../bridge/useNativeEvent";
import { useI18n } from "../i18n";

export const CLOSE_REQUESTED_EVENT = "main_window_close_requested";

export interface CloseRequestEnv {
  unsaved: () => boolean;
  /** The user's answer to "quit without saving?". */
  confirm: () => boolean;
  answer: (answer: CloseAnswer) => Promise<unknown>;
}

export async function answerCloseRequest(env: CloseRequestEnv): Promise<void> {
  if (!env.unsaved()) {
    await env.answer("quit");
    return;
  }
  await env.answer("asking");
  await env.answer(env.confirm() ? "quit" : "stay");
}

/** Answers the native side's close requests of the main window for as long as the caller is mounted. */
export function useCloseGuard(unsaved: () => boolean): void {
  const { t } = useI18n();
  const onCloseRequested = useCallback(() => {
    answerCloseRequest({
      unsaved,
      confirm: () => window.confirm(t("quitUnsavedConfirm")),
      answer: mainWindowCloseAnswer,
    }).catch((error) => console.warn("The close request was not answered", error));
  }, [unsaved, t]);
  useNativeEvent(true, CLOSE_REQUESTED_EVENT, onCloseRequested);
}
