// Gives the views the main window's monitor session; the session owns the state and the operations.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { MONITOR_PROGRESS_EVENT } from "../../bridge/commands/monitor";
import { useNativeEvent } from "../../bridge/useNativeEvent";
import { useSlice } from "../../app/connect/slice";
import { useLatest } from "../../app/ui/useLatest";
import { useToast } from "../../app/ui/Toasts";
import { useI18n } from "../../i18n";
import { useMonitorClient } from "../monitorClientContext";
import { MonitorControlsContext, isFloatingSupported, type MonitorControls } from "./monitorControls";
import { MonitorSession } from "./monitorSession";
import { useLiveFollow } from "./useLiveFollow";

export function MonitorControlsProvider({ children }: { children?: ReactNode }) {
  const client = useMonitorClient();
  const { t } = useI18n();
  const { showToast } = useToast();
  const [supported] = useState(isFloatingSupported);
  const [session] = useState(() => new MonitorSession({ supported, current: () => latest.current }));
  useEffect(() => session.attach(), [session]);
  useNativeEvent<unknown>(supported, MONITOR_PROGRESS_EVENT, session.progressed);
  useNativeEvent<unknown>(supported, "floating_closed", session.floatingClosed);

  const state = useSlice(session.state);
  const live = useLiveFollow(supported && state.monitorState === "on", state.monitorMode, client, session.resendMap);
  const latest = useLatest({ t, showToast, liveHarness: live.harness });

  const value = useMemo<MonitorControls>(
    () => ({
      ...state,
      monitorSupported: supported,
      floatingSupported: supported,
      liveHarness: live.harness,
      liveLayer: live.layer,
      selectHarness: session.selectHarness,
      startMonitor: session.startMonitor,
      toggleFloating: session.toggleFloating,
      updateFloatingConfig: session.updateFloatingConfig,
      resetFloatingPosition: session.resetFloatingPosition,
      updateHarnessMapping: session.updateHarnessMapping,
    }),
    [session, supported, state, live],
  );
  return <MonitorControlsContext.Provider value={value}>{children}</MonitorControlsContext.Provider>;
}
