import { Suspense, lazy, useCallback, useState } from "react";
import { Button } from "react-aria-components";
import { Bell, Usb } from "lucide-react";
import { monitorCheckIntegrity, monitorExportDiagnostics, monitorInstall } from "../../bridge/commands";
import { useI18n } from "../../i18n";
import { useMonitorControls } from "../../dashboard/controls/monitorControls";
import { useUpdateAvailability } from "../../setup/useUpdateAvailability";
import { useConnection, useLockState } from "../connect/connectionStore";
import { CORE_LOCK_STATE_UNLOCKED, type Battery } from "../keyboardLink";
import { useTheme } from "../ui/theme";
import { Tooltip } from "../ui/Tooltip";
import { lazyDialog } from "../ui/lazyDialog";
import { useToast } from "../ui/Toasts";
import { OptionsMenu } from "./OptionsMenu";
import { readIntegrity, resultFor, type MonitorIntegrity, type ResultLine } from "./integrity";
import { NativeError } from "../../bridge/nativeError";

const ClientUpdateModal = lazyDialog(() => import("../../setup/ClientUpdateModal").then((m) => m.ClientUpdateModal));
const BleProfilesModal = lazyDialog(() => import("../../editor/ble/BleProfilesModal").then((m) => m.BleProfilesModal));
const ResetConfirmDialog = lazyDialog(() => import("./ResetConfirmDialog").then((m) => m.ResetConfirmDialog));
const IntegrityDialog = lazyDialog(() => import("./IntegrityDialog").then((m) => m.IntegrityDialog));
// Drawn only while a keyboard is connected: the first screen does not carry its menu.
const DeviceMenu = lazy(() => import("./DeviceMenu").then((m) => ({ default: m.DeviceMenu })));

export interface AppHeaderProps {
  connectedDeviceLabel: string | null;
  firmwareVersion: string | null;
  battery: Battery | null;
  onDisconnect: () => void;
  onResetSettings: () => Promise<unknown>;
  onOpenFirmwareUpdate: () => void;
  onOpenConnect: () => void;
  onShowLicenseNotice: () => void;
}

export function AppHeader(props: AppHeaderProps) {
  const { t } = useI18n();
  const { showToast } = useToast();
  const theme = useTheme();
  const { conn } = useConnection();
  const lockState = useLockState();
  const monitor = useMonitorControls();
  const { clientUpdate, firmwareUpdate, refresh } = useUpdateAvailability(props.firmwareVersion);

  const [menuOpen, setMenuOpen] = useState(false);
  const [clientDialogOpen, setClientDialogOpen] = useState(false);
  const [bleOpen, setBleOpen] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);
  const [integrityOpen, setIntegrityOpen] = useState(false);
  const [integrityRunning, setIntegrityRunning] = useState(false);
  const [record, setRecord] = useState<MonitorIntegrity | null>(null);
  const [result, setResult] = useState<ResultLine | null>(null);

  const connected = props.connectedDeviceLabel !== null;
  const closeReset = useCallback(() => setResetOpen(false), []);

  const exportDiagnostics = async () => {
    if (monitor.monitorState === "busy") return;
    try {
      const path = await monitorExportDiagnostics();
      showToast(`${t("monitorDiagDone")} ${path}`, "success");
    } catch (error) {
      showToast(`${t("monitorDiagFailed")} ${NativeError.from(error).message}`, "error");
    }
  };

  const checkIntegrity = async () => {
    if (integrityRunning) return;
    setIntegrityRunning(true);
    setResult(null);
    setRecord(null);
    try {
      const next = readIntegrity(await monitorCheckIntegrity());
      setRecord(next);
      setResult(resultFor(next, t));
    } catch (error) {
      setResult({ ok: false, text: `${t("monitorIntegrityFailed")} ${NativeError.from(error).message}` });
    }
    setIntegrityOpen(true);
    setIntegrityRunning(false);
  };

  const repair = async () => {
    setIntegrityRunning(true);
    setResult({ ok: false, text: t("monitorIntegrityRepairing") });
    try {
      await monitorInstall();
      const next = readIntegrity(await monitorCheckIntegrity());
      setRecord(next);
      setResult(next.ok ? { ok: true, text: t("monitorIntegrityRepaired") } : resultFor(next, t));
    } catch (error) {
      setResult({ ok: false, text: `${t("monitorIntegrityFailed")} ${NativeError.from(error).message}` });
    }
    setIntegrityRunning(false);
  };

  return (
    <header className="dv-header">
      <div className="dv-header__left">
        <img className="dv-header__logo" src="/logo.png" alt="Dorvalink Logo" />
        <img
          className="dv-header__wordmark dv-hide-narrow"
          src={theme === "dark" ? "/dorvalink-text-white.png" : "/dorvalink-text-black.png"}
          alt="Dorvalink"
        />
        <OptionsMenu
          isOpen={menuOpen}
          onOpenChange={setMenuOpen}
          connected={connected}
          hasConnection={conn !== null}
          clientUpdate={clientUpdate}
          firmwareUpdate={firmwareUpdate}
          floatingSupported={monitor.floatingSupported}
          monitorSupported={monitor.monitorSupported}
          floatingConfig={monitor.floatingConfig}
          onClientUpdate={() => setClientDialogOpen(true)}
          onFirmwareUpdate={props.onOpenFirmwareUpdate}
          onBleProfiles={() => setBleOpen(true)}
          onFloatingToggle={(flag) => monitor.updateFloatingConfig({ [flag]: !monitor.floatingConfig[flag] })}
          onFloatingReset={() =>
            monitor
              .resetFloatingPosition()
              .catch((error) => showToast(`${t("floatingWindowFailed")} ${NativeError.from(error).message}`, "error"))
          }
          onIntegrityCheck={() => void checkIntegrity()}
          onDiagnosticsExport={() => void exportDiagnostics()}
          onLicenseNotice={props.onShowLicenseNotice}
        />
        {clientUpdate || firmwareUpdate ? (
          <Button className="dv-update-pill" aria-label={t("updateAvailableBadge")} onPress={() => setMenuOpen(true)}>
            <Bell size={14} aria-hidden="true" />
            <Tooltip label={t("updateAvailableBadge")}>
              <span>{t("updateAvailableBadge")}</span>
            </Tooltip>
          </Button>
        ) : null}
      </div>

      <div className="dv-header__middle">
        {props.connectedDeviceLabel !== null ? (
          <Suspense fallback={null}>
            <DeviceMenu
              label={props.connectedDeviceLabel}
              firmwareVersion={props.firmwareVersion}
              battery={props.battery}
              onDisconnect={props.onDisconnect}
              onRestore={() => setResetOpen(true)}
            />
          </Suspense>
        ) : (
          <Button className="dv-btn dv-btn--primary dv-btn--sm" onPress={props.onOpenConnect}>
            <Usb size={15} aria-hidden="true" />
            {t("connectDevice")}
          </Button>
        )}
      </div>
      <div className="dv-header__right" />

      <ClientUpdateModal
        open={clientDialogOpen}
        onClose={() => {
          setClientDialogOpen(false);
          refresh();
        }}
      />
      <BleProfilesModal open={bleOpen} conn={conn} onClose={() => setBleOpen(false)} />
      <ResetConfirmDialog
        open={resetOpen}
        allowed={conn !== null && lockState === CORE_LOCK_STATE_UNLOCKED}
        onClose={closeReset}
        onResetSettings={props.onResetSettings}
      />
      <IntegrityDialog
        open={integrityOpen}
        running={integrityRunning}
        record={record}
        result={result}
        onClose={() => setIntegrityOpen(false)}
        onRepair={() => void repair()}
      />
    </header>
  );
}
