// The main window's shared record of the monitor and the floating capsule, as the views read it.
import { createContext, useContext } from "react";
import { bridge } from "../../bridge";
import type { FloatingConfig } from "../../bridge/commands/floating";
import { monitorPushMapping, type MonitorMapping } from "../../bridge/commands/monitor";
import type { HarnessMode } from "../harness";
import floatingDefaults from "./floatingDefaults.json";

export type MonitorState = "off" | "on" | "busy";
export type MonitorBusyAction = "start" | "stop" | null;

export interface MonitorControls {
  /** The page runs inside the desktop program; in a plain browser nothing here calls the native side. */
  monitorSupported: boolean;
  floatingSupported: boolean;
  monitorState: MonitorState;
  /** The mode the native side last reported. */
  monitorMode: HarnessMode;
  monitorBusyAction: MonitorBusyAction;
  /** The last "monitor_progress" payload of the running switch. */
  monitorProgress: string | null;
  /** The harness the monitor shows, from the last good "/live" read while on; empty otherwise. */
  liveHarness: string;
  liveLayer?: number;
  floatingOpen: boolean;
  floatingBusy: boolean;
  /** The first settings read has answered; until then the floating controls stay disabled. */
  floatingReady: boolean;
  floatingConfig: FloatingConfig;
  selectHarness: (mode: HarnessMode) => Promise<void>;
  /** Starts the monitor in its current mode; rejects with the native side's error. */
  startMonitor: () => Promise<void>;
  toggleFloating: (open: boolean) => Promise<void>;
  updateFloatingConfig: (patch: Partial<FloatingConfig>) => void;
  /** Rejects with the native side's text. */
  resetFloatingPosition: () => Promise<void>;
  updateHarnessMapping: (map: MonitorMapping) => void;
}

/** The floating windows' settings before the user changes any (the browser flows read the same file). */
export const DEFAULT_FLOATING_CONFIG: Readonly<FloatingConfig> = Object.freeze({ ...floatingDefaults });

export const MonitorControlsContext = createContext<MonitorControls | null>(null);

export function useMonitorControls(): MonitorControls {
  const value = useContext(MonitorControlsContext);
  if (!value) throw new Error("useMonitorControls must be used within MonitorControlsProvider");
  return value;
}

export function isFloatingSupported(): boolean {
  return bridge().native;
}

/** Resolves true once the native side has written the map; false outside the desktop program. */
export async function pushHarnessMapping(map: MonitorMapping): Promise<boolean> {
  if (!bridge().native) return false;
  await monitorPushMapping(map);
  return true;
}
