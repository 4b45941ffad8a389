// The sidebar's observer session, kept for the sidebar's life; the session owns the state and the actions.
import { useEffect, useMemo, useState } from "react";
import { useSlice } from "../../app/connect/slice";
import { useLatest } from "../../app/ui/useLatest";
import { useToast } from "../../app/ui/Toasts";
import { useI18n } from "../../i18n";
import { ObserverSession, type ObserverId, type ObserverState } from "./observerSession";

export { TRAE_POLL_MS, type ObserverId, type ObserverSlot } from "./observerSession";

export interface Observers extends ObserverState {
  deepseekInstall: ObserverSession["deepseekInstall"];
  deepseekShortcut: ObserverSession["deepseekShortcut"];
  deepseekLaunch: ObserverSession["deepseekLaunch"];
  traeStartOrRemove: ObserverSession["traeStartOrRemove"];
  traeShortcut: ObserverSession["traeShortcut"];
}

/**
 * `supported`: the page runs inside the desktop program. `onDone` closes an observer's menu after any
 * of its actions has succeeded.
 */
export function useObservers(supported: boolean, onDone: (observer: ObserverId) => void): Observers {
  const { t } = useI18n();
  const { showToast } = useToast();
  const latest = useLatest({ t, showToast, onDone });
  const [session] = useState(() => new ObserverSession({ current: () => latest.current }));
  useEffect(() => session.attach(supported), [session, supported]);
  const state = useSlice(session.state);
  return useMemo(
    () => ({
      ...state,
      deepseekInstall: session.deepseekInstall,
      deepseekShortcut: session.deepseekShortcut,
      deepseekLaunch: session.deepseekLaunch,
      traeStartOrRemove: session.traeStartOrRemove,
      traeShortcut: session.traeShortcut,
    }),
    [session, state],
  );
}
