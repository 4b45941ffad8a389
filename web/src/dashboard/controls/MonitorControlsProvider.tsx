// Owns the main window's record of the monitor and the capsule, and every operation that changes it.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { bridge } from "../../bridge";
import {
  floatingGetConfig,
  floatingIsOpen,
  floatingResetPosition,
  floatingSetConfig,
  floatingToggle,
  type FloatingConfig,
} from "../../bridge/commands/floating";
import {
  MONITOR_PROGRESS_EVENT,
  monitorSetMode,
  monitorStart,
  monitorStatus,
  type MonitorMapping,
  type MonitorStatus,
} from "../../bridge/commands/monitor";
import { useToast } from "../../app/ui/Toasts";
import { errorText } from "../../app/connect/deviceEntries";
import { useI18n } from "../../i18n";
import { asHarnessMode, harnessLabel, type HarnessMode } from "../harness";
import { useMonitorClient } from "../monitorClientContext";
import {
  DEFAULT_FLOATING_CONFIG,
  MonitorControlsContext,
  isFloatingSupported,
  pushHarnessMapping,
  type MonitorBusyAction,
  type MonitorControls,
  type MonitorState,
} from "./monitorControls";
import { useLiveFollow } from "./useLiveFollow";

/** The layer map's failure prefix reads the same in both languages. */
const MAPPING_FAILED = "层映射写入失败：";

/** Subscribes for the component's life; a subscription that completes after unmount ends at once. */
function useNativeEvent<T>(enabled: boolean, event: string, handler: (payload: T) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let stop: (() => void) | undefined;
    let alive = true;
    bridge()
      .listen<T>(event, (payload) => {
        if (alive) handlerRef.current(payload);
      })
      .then(
        (unlisten) => (alive ? (stop = unlisten) : unlisten()),
        () => {},
      );
    return () => {
      alive = false;
      stop?.();
    };
  }, [enabled, event]);
}

export function MonitorControlsProvider({ children }: { children?: ReactNode }) {
  const client = useMonitorClient();
  const { t } = useI18n();
  const { showToast } = useToast();
  const supported = useMemo(() => isFloatingSupported(), []);

  const [monitorState, setMonitorState] = useState<MonitorState>("off");
  const [monitorMode, setMonitorMode] = useState<HarnessMode>("codex");
  const [monitorBusyAction, setMonitorBusyAction] = useState<MonitorBusyAction>(null);
  const [monitorProgress, setMonitorProgress] = useState<string | null>(null);
  const [floatingOpen, setFloatingOpen] = useState(false);
  const [floatingBusy, setFloatingBusy] = useState(false);
  const [floatingReady, setFloatingReady] = useState(false);
  const [floatingConfig, setFloatingConfig] = useState<FloatingConfig>(DEFAULT_FLOATING_CONFIG);

  // What async steps read "at the moment of the call", without waiting for a render.
  const alive = useRef(true);
  const lastMap = useRef<MonitorMapping | null>(null);
  const switching = useRef(false);
  const switches = useRef(0);
  const now = useRef({ monitorState, monitorMode, liveHarness: "" });
  now.current.monitorState = monitorState;
  now.current.monitorMode = monitorMode;
  const config = useRef<FloatingConfig>(floatingConfig);
  const floatingGate = useRef({ busy: false, ready: false });
  // Floating settings reach the native side one at a time, in the order the user made them.
  const floatingQueue = useRef<Promise<unknown>>(Promise.resolve());
  const configRevision = useRef(0);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const toast = useCallback(
    (message: string, kind: "success" | "error") => {
      if (alive.current) showToast(message, kind);
    },
    [showToast],
  );

  const adoptStatus = useCallback((status: MonitorStatus) => {
    setMonitorState(status.running ? "on" : "off");
    setMonitorMode(asHarnessMode(status.mode));
  }, []);

  const resendMap = useCallback(() => {
    if (lastMap.current) pushHarnessMapping(lastMap.current).catch(() => {});
  }, []);

  const live = useLiveFollow(supported && monitorState === "on", monitorMode, client, resendMap);
  now.current.liveHarness = live.harness;

  // Start-up: the status, and when the monitor runs, a start that makes sure it runs current files.
  useEffect(() => {
    if (!supported) return;
    const before = switches.current;
    let cancelled = false;
    (async () => {
      try {
        let status = await monitorStatus();
        if (status.running) status = await monitorStart();
        if (!cancelled && switches.current === before) adoptStatus(status);
      } catch (error) {
        if (cancelled || switches.current !== before) return;
        setMonitorState("off");
        toast(errorText(error), "error");
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [supported, adoptStatus, toast]);

  useNativeEvent<unknown>(supported, MONITOR_PROGRESS_EVENT, (payload) =>
    setMonitorProgress(typeof payload === "string" ? payload : null),
  );
  useNativeEvent<unknown>(supported, "floating_closed", () => setFloatingOpen(false));

  const adoptConfig = useCallback((next: FloatingConfig) => {
    config.current = next;
    setFloatingConfig(next);
  }, []);

  // The capsule's state, once. The floating controls wait for the settings read, so that a toggle
  // never writes the defaults over the stored settings.
  useEffect(() => {
    if (!supported) return;
    let cancelled = false;
    floatingIsOpen().then(
      (open) => !cancelled && setFloatingOpen(open === true),
      () => {},
    );
    floatingGetConfig()
      .then(
        (stored) => {
          if (!cancelled && stored) adoptConfig({ ...DEFAULT_FLOATING_CONFIG, ...stored });
        },
        () => {},
      )
      .finally(() => {
        if (cancelled) return;
        floatingGate.current.ready = true;
        setFloatingReady(true);
      });
    return () => {
      cancelled = true;
    };
  }, [supported, adoptConfig]);

  const enqueueFloating = useCallback(<T,>(call: () => Promise<T>): Promise<T> => {
    const next = floatingQueue.current.then(call, call);
    floatingQueue.current = next.catch(() => {});
    return next;
  }, []);

  const selectHarness = useCallback(
    async (mode: HarnessMode) => {
      if (!supported || switching.current) return;
      switching.current = true;
      switches.current += 1;
      const { monitorState: state, monitorMode: current, liveHarness } = now.current;
      setMonitorState("busy");
      setMonitorBusyAction("start");
      setMonitorProgress(null);
      try {
        if (state === "on" && mode === current) {
          if (mode === "auto") {
            // Picking "auto" again pins the harness it follows.
            const target = liveHarness || "codex";
            await monitorSetMode(target);
            toast(`${t("monitorSwitchHint")} ${harnessLabel(target)}`, "success");
          } else {
            setMonitorBusyAction("stop");
            await monitorSetMode("off");
          }
        } else {
          await monitorSetMode(mode);
          toast(
            mode === "auto" ? t("monitorSwitchAutoHint") : `${t("monitorSwitchHint")} ${harnessLabel(mode)}`,
            "success",
          );
          if (mode === "auto") resendMap();
        }
      } catch (error) {
        toast(errorText(error), "error");
        setMonitorProgress(null);
      }
      try {
        const status = await monitorStatus();
        if (alive.current) adoptStatus(status);
      } catch {
        if (alive.current) setMonitorState("off");
      }
      if (alive.current) {
        setMonitorProgress(null);
        setMonitorBusyAction(null);
      }
      switching.current = false;
    },
    [supported, t, toast, adoptStatus, resendMap],
  );

  const updateFloatingConfig = useCallback(
    (patch: Partial<FloatingConfig>) => {
      if (!supported || !floatingGate.current.ready) return;
      const next: FloatingConfig = { ...config.current, ...patch, x: null, y: null };
      const revision = ++configRevision.current;
      adoptConfig(next);
      enqueueFloating(() => floatingSetConfig(next)).then(
        (stored) => {
          // A later change is on its way; its reply will hold this one too.
          if (alive.current && revision === configRevision.current && stored)
            adoptConfig({ ...DEFAULT_FLOATING_CONFIG, ...stored });
        },
        (error) => toast(`${t("floatingWindowFailed")} ${errorText(error)}`, "error"),
      );
    },
    [supported, adoptConfig, enqueueFloating, toast, t],
  );

  const toggleFloating = useCallback(
    async (open: boolean) => {
      const gate = floatingGate.current;
      if (!supported || gate.busy || !gate.ready) return;
      gate.busy = true;
      setFloatingBusy(true);
      try {
        const opened = await enqueueFloating(() => floatingToggle(open, { ...config.current, x: null, y: null }));
        if (alive.current) setFloatingOpen(opened === true);
        toast(t(opened === true ? "floatingWindowOpened" : "floatingWindowClosed"), "success");
      } catch (error) {
        toast(`${t("floatingWindowFailed")} ${errorText(error)}`, "error");
      }
      gate.busy = false;
      if (alive.current) setFloatingBusy(false);
    },
    [supported, enqueueFloating, toast, t],
  );

  const resetFloatingPosition = useCallback(async () => {
    if (!supported) return;
    await floatingResetPosition();
  }, [supported]);

  const updateHarnessMapping = useCallback(
    (map: MonitorMapping) => {
      if (Object.keys(map).length === 0) return;
      lastMap.current = map;
      pushHarnessMapping(map).catch((error) => toast(`${MAPPING_FAILED}${errorText(error)}`, "error"));
    },
    [toast],
  );

  const value = useMemo<MonitorControls>(
    () => ({
      monitorSupported: supported,
      floatingSupported: supported,
      monitorState,
      monitorMode,
      monitorBusyAction,
      monitorProgress,
      liveHarness: live.harness,
      liveLayer: live.layer,
      floatingOpen,
      floatingBusy,
      floatingReady,
      floatingConfig,
      selectHarness,
      toggleFloating,
      updateFloatingConfig,
      resetFloatingPosition,
      updateHarnessMapping,
    }),
    [
      supported,
      monitorState,
      monitorMode,
      monitorBusyAction,
      monitorProgress,
      live,
      floatingOpen,
      floatingBusy,
      floatingReady,
      floatingConfig,
      selectHarness,
      toggleFloating,
      updateFloatingConfig,
      resetFloatingPosition,
      updateHarnessMapping,
    ],
  );
  return <MonitorControlsContext.Provider value={value}>{children}</MonitorControlsContext.Provider>;
}
