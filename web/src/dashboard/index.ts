// The agent dashboard of the main window: the monitor controls provider and its views.
export { MonitorControlsProvider } from "./controls/MonitorControlsProvider";
export { MonitorClientContext, useMonitorClient } from "./monitorClientContext";
export {
  DEFAULT_FLOATING_CONFIG,
  isFloatingSupported,
  pushHarnessMapping,
  useMonitorControls,
  type MonitorBusyAction,
  type MonitorControls,
  type MonitorState,
} from "./controls/monitorControls";
export type { FloatingConfig } from "../bridge/commands/floating";
