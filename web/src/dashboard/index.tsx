// The agent dashboard's controls as the main window's header reads them. The monitor panels and the
// floating pages are filled in by their own work; the floating settings already go to the native side.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { bridge } from "../bridge";
import { useI18n } from "../i18n";
import { useToast } from "../app/ui/Toasts";

export interface FloatingConfig {
  alwaysOnTop: boolean;
  clickThrough: boolean;
  showTokens: boolean;
  [key: string]: unknown;
}

export type MonitorState = "off" | "on" | "busy";

export interface MonitorControls {
  monitorSupported: boolean;
  floatingSupported: boolean;
  monitorState: MonitorState;
  floatingConfig: FloatingConfig;
  updateFloatingConfig: (patch: Partial<FloatingConfig>) => void;
  resetFloatingPosition: () => void;
  updateHarnessMapping: (map: Record<string, string>) => void;
}

const DEFAULT_FLOATING: FloatingConfig = { alwaysOnTop: true, clickThrough: false, showTokens: true };

const MonitorControlsContext = createContext<MonitorControls | null>(null);

export function MonitorControlsProvider({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const { showToast } = useToast();
  const native = bridge().native;
  const [floatingConfig, setFloatingConfig] = useState<FloatingConfig>(DEFAULT_FLOATING);
  const configRef = useRef(floatingConfig);

  const adopt = useCallback((next: FloatingConfig) => {
    configRef.current = next;
    setFloatingConfig(next);
  }, []);
  const updateFloatingConfig = useCallback(
    (patch: Partial<FloatingConfig>) => {
      const merged = { ...configRef.current, ...patch } as FloatingConfig;
      adopt(merged);
      bridge()
        .invoke<FloatingConfig>("floating_set_config", { config: { ...merged, x: null, y: null, placement: null } })
        .then((stored) => stored && adopt({ ...DEFAULT_FLOATING, ...stored }))
        .catch((error) => showToast(`${t("floatingWindowFailed")} ${String(error?.message ?? error)}`, "error"));
    },
    [adopt, showToast, t],
  );
  const resetFloatingPosition = useCallback(() => {
    bridge()
      .invoke("floating_reset_position")
      .catch(() => {});
  }, []);
  const updateHarnessMapping = useCallback(
    (map: Record<string, string>) => {
      if (Object.keys(map).length === 0) return;
      bridge()
        .invoke("monitor_push_mapping", { mapping: map })
        .catch((error) => showToast(`层映射写入失败：${String(error?.message ?? error)}`, "error"));
    },
    [showToast],
  );

  const value = useMemo<MonitorControls>(
    () => ({
      monitorSupported: native,
      floatingSupported: native,
      monitorState: "off",
      floatingConfig,
      updateFloatingConfig,
      resetFloatingPosition,
      updateHarnessMapping,
    }),
    [native, floatingConfig, updateFloatingConfig, resetFloatingPosition, updateHarnessMapping],
  );
  return <MonitorControlsContext.Provider value={value}>{children}</MonitorControlsContext.Provider>;
}

export function useMonitorControls(): MonitorControls {
  const value = useContext(MonitorControlsContext);
  if (!value) throw new Error("useMonitorControls must be used within MonitorControlsProvider");
  return value;
}

export function FloatingWindow() {
  return <div className="dv-floating-placeholder" data-role="floating" />;
}

export function FloatingDetailWindow() {
  return <div className="dv-floating-placeholder" data-role="floating-detail" />;
}
