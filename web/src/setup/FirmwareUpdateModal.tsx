// The firmware update dialog: the view of FirmwareFlow, phase by phase.
import { useEffect, useState, type ReactNode } from "react";
import { AlertTriangle } from "lucide-react";
import { translate, useI18n } from "../i18n";
import type { RpcConnectionHandle as RpcConnection } from "../rpc/client";
import { GenericModal } from "../app/ui/GenericModal";
import { useModalRef } from "../app/ui/useModalRef";
import { useCloseOnce, sleep } from "./errors";
import { downloadFirmwareFile, sha256Hex } from "./firmwareDownload";
import { FIRMWARE_BUSY, FirmwareFlow, type FirmwareState } from "./firmwareFlow";
import { fetchFirmwareManifest } from "./manifests";
import { downloadSettingsBackup, keyboardCall } from "./settings_backup";
import { useStore } from "./store";
import { pickRecoveryFiles, waitForUf2Drive, waitForUf2DriveGone, write_uf2_to_drive } from "./uf2_recovery";
import { isNewerVersion } from "./versions";
import { holdWindowOpen } from "./windowGuard";

let shared: FirmwareFlow | null = null;

/** The page's one firmware flow with the real keyboard, drive and download host. */
export function firmwareFlow(): FirmwareFlow {
  shared ??= new FirmwareFlow({
    call: keyboardCall,
    closeRequests: (conn) => conn.request_writable.close(),
    fetchManifest: fetchFirmwareManifest,
    download: (file) => downloadFirmwareFile(file),
    hash: sha256Hex,
    write: write_uf2_to_drive,
    waitDrive: waitForUf2Drive,
    waitGone: waitForUf2DriveGone,
    sleep,
  });
  return shared;
}

export interface FirmwareUpdateModalProps {
  open: boolean;
  onClose: () => void;
  conn: RpcConnection | null;
  deviceSerial: string | null;
  currentVersion: string | null;
  onRestored: () => void;
  onUpdated: (version: string) => void;
  /** Tests hand in their own flow. */
  flow?: FirmwareFlow;
}

function Box({ kind, children }: { kind: "warning" | "error" | "info"; children: ReactNode }) {
  return (
    <div className={`dv-fw__box dv-fw__box--${kind}`} role={kind === "info" ? undefined : "alert"}>
      {children}
    </div>
  );
}

export function FirmwareUpdateModal(props: FirmwareUpdateModalProps) {
  const { open, conn, deviceSerial, currentVersion, onUpdated, onRestored } = props;
  const { t, lang } = useI18n();
  const [flow] = useState(() => props.flow ?? firmwareFlow());
  flow.setContext({ conn, deviceSerial, currentVersion, onUpdated, onRestored });
  const s = useStore(flow.store);
  const busy = FIRMWARE_BUSY.has(s.phase);
  const ref = useModalRef(open, false, !busy);
  const close = useCloseOnce(open, props.onClose);
  const onDialogClose = busy ? undefined : close;

  useEffect(() => flow.setOpen(open), [flow, open]);
  useEffect(() => (busy ? holdWindowOpen("Failed to guard window close during firmware update") : undefined), [busy]);

  const text = (key: string) => translate(lang, key);
  return (
    <GenericModal ref={ref} title={t("firmwareUpdate")} onClose={onDialogClose} size="md" className="dv-fw">
      <p className="dv-fw__version">
        {t("currentVersion")}: {currentVersion || t("unknown")}
      </p>
      <PhaseView s={s} flow={flow} connected={conn !== null} currentVersion={currentVersion} text={text} />
      <Box kind="info">{t("firmwareUpdateWarnings")}</Box>
      <div className="dv-actions">
        <PhaseButtons s={s} flow={flow} connected={conn !== null} currentVersion={currentVersion} text={text} />
        <button type="button" className="dv-btn" disabled={busy} onClick={close}>
          {t("close")}
        </button>
      </div>
    </GenericModal>
  );
}

interface PhaseProps {
  s: FirmwareState;
  flow: FirmwareFlow;
  connected: boolean;
  currentVersion: string | null;
  text: (key: string) => string;
}

function PhaseView({ s, flow, connected, currentVersion, text }: PhaseProps) {
  const recovery = pickRecoveryFiles(s.manifest) !== null;
  switch (s.phase) {
    case "checking":
      return <p className="dv-fw__status">{text("checkingForUpdates")}…</p>;
    case "result":
      return (
        <div className="dv-fw__section">
          <p>
            {text("latestVersion")}: {s.manifest?.version}
          </p>
          <p className="dv-fw__headline">
            {text(isNewerVersion(s.manifest?.version, currentVersion) ? "updateAvailable" : "upToDate")}
          </p>
          {!recovery ? <Box kind="error">{text("resetUnavailable")}</Box> : null}
        </div>
      );
    case "confirmReset":
      return (
        <Box kind="warning">
          <p className="dv-fw__box-title">
            <AlertTriangle size={16} aria-hidden="true" />
            {text("resetFirmwareConfirmTitle")}
          </p>
          <p>{text("resetFirmwareConfirmBody")}</p>
          <p className="dv-small">{text("resetBackupPrivacy")}</p>
        </Box>
      );
    case "backingUp":
      return <p className="dv-fw__status">{text("resetBackupCapturing")}</p>;
    case "backupFailed":
      return (
        <Box kind="warning">
          <p className="dv-fw__box-title">{text("resetBackupFailed")}</p>
          <p>{s.message === "unsavedChanges" ? text("resetBackupUnsaved") : text(s.message)}</p>
          <p className="dv-small">{text("resetBackupRequired")}</p>
        </Box>
      );
    case "updating":
      return <UpdatingView s={s} text={text} />;
    case "done":
      return (
        <div className="dv-fw__section">
          <p className="dv-fw__headline dv-success-text">{text("resetFirmwareDone")}</p>
          <p>{text("resetFirmwareDoneHint")}</p>
          {s.shownBackup && s.shownBackup.layers.length > 0 ? (
            <p className="dv-small">{text("resetRestoreLaterHint")}</p>
          ) : null}
        </div>
      );
    case "restorePrompt":
      return (
        <div className="dv-fw__section">
          <p className="dv-fw__headline">{text("resetRestoreQuestion")}</p>
          <p className="dv-small">{text("resetRestoreCaution")}</p>
          <p className="dv-small dv-text-dim">{text(connected ? "resetRestoreReady" : "resetRestoreWaiting")}</p>
          <ul className="dv-fw__layers" aria-label={text("resetRestoreLayer")}>
            {s.shownBackup?.layers.map((layer) => (
              <li key={layer.originalId}>
                <label>
                  <input
                    type="checkbox"
                    checked={s.chosen.includes(layer.originalId)}
                    onChange={() => flow.toggleLayer(layer.originalId)}
                  />
                  <span>{layer.name || `${text("resetRestoreLayer")} ${layer.originalIndex}`}</span>
                </label>
              </li>
            ))}
          </ul>
          {s.shownBackup && s.shownBackup.macros.length > 0 ? (
            <p className="dv-small dv-text-dim">{text("resetRestoreMacros")}</p>
          ) : null}
        </div>
      );
    case "confirmDiscardBackup":
      return (
        <Box kind="warning">
          <p className="dv-fw__box-title">{text("resetDiscardBackupTitle")}</p>
          <p>{text("resetDiscardBackupWarning")}</p>
          {s.message ? (
            <p className="dv-error-text">
              {text("resetDiscardBackupFailed")}: {s.message}
            </p>
          ) : null}
        </Box>
      );
    case "restoring":
      return (
        <p className="dv-fw__status">
          {text("resetRestoringLayers")} {s.restoringName}
        </p>
      );
    case "restoreError":
      return (
        <Box kind="error">
          <p className="dv-fw__box-title">{text("resetRestoreFailed")}</p>
          <p>{s.message}</p>
        </Box>
      );
    case "restored":
      return <p className="dv-fw__headline dv-success-text">{text("resetRestoreDone")}</p>;
    case "error":
      return (
        <div className="dv-fw__section">
          <p className="dv-fw__headline dv-error-text">{text(s.errorKey)}</p>
          {s.errorDetail && s.errorDetail !== s.errorKey ? (
            <p className="dv-small dv-text-dim dv-fw__detail">{s.errorDetail}</p>
          ) : null}
          {s.errorKey === "noDrive" ? <p className="dv-fw__large">{text("noDriveHint")}</p> : null}
          {s.mainPending ? <Box kind="warning">{text("resetRestoreManualHint")}</Box> : null}
        </div>
      );
    default:
      return null;
  }
}

function UpdatingView({ s, text }: Pick<PhaseProps, "s" | "text">) {
  switch (s.step) {
    case "downloading":
      return <p className="dv-fw__status">{text("downloadingFirmware")}…</p>;
    case "resetting":
      return <p className="dv-fw__status">{text("resettingFirmware")}</p>;
    case "secondBootloader":
      return <p className="dv-fw__status">{text("waitingSecondBootloader")}</p>;
    case "restoring":
      return <p className="dv-fw__status">{text("restoringFirmware")}</p>;
    default:
      return (
        <div className="dv-fw__section">
          <p className="dv-fw__status">{text("enteringBootloader")}</p>
          {s.bootEntry === "bound" ? <p className="dv-fw__large">{text("bootloaderKeyHint")}</p> : null}
          {s.bootEntry === "failed" ? (
            <>
              <p className="dv-fw__large">{text("bootloaderBindFailed")}</p>
              {s.bootReason ? <p className="dv-small dv-text-dim">{s.bootReason}</p> : null}
            </>
          ) : null}
          {s.bootEntry !== "bound" && s.bootEntry !== "failed" ? (
            <p className="dv-small dv-text-dim">{text("bootloaderWaitingDrive")}</p>
          ) : null}
        </div>
      );
  }
}

function PhaseButtons({ s, flow, connected, currentVersion, text }: PhaseProps) {
  const recovery = pickRecoveryFiles(s.manifest) !== null;
  const button = (label: string, onClick: () => void, kind = "", disabled = false) => (
    <button key={label} type="button" className={`dv-btn ${kind}`} disabled={disabled} onClick={onClick}>
      {text(label)}
    </button>
  );
  switch (s.phase) {
    case "checking":
      return button("checkingForUpdates", () => {}, "", true);
    case "result":
      return isNewerVersion(s.manifest?.version, currentVersion) ? (
        button("updateNow", flow.confirmReset, "dv-btn--primary", !recovery || !connected)
      ) : (
        <>
          {recovery ? button("flashSettingsReset", flow.confirmReset) : null}
          {button("checkForUpdates", () => void flow.check(), "dv-btn--primary")}
        </>
      );
    case "confirmReset":
      return (
        <>
          {button("cancel", flow.cancelConfirm)}
          {button("confirmResetFirmware", () => void flow.backupAndUpdate(), "dv-btn--primary")}
        </>
      );
    case "backupFailed":
      return button("resetRetryBackup", () => void flow.backupAndUpdate(), "dv-btn--primary");
    case "restorePrompt":
      return (
        <>
          {button("resetDiscardBackup", () => flow.askDiscard(), "dv-btn--ghost")}
          {button("resetSkipRestore", flow.skipRestore)}
          {button(
            "resetRestoreSelected",
            () => void flow.restore(),
            "dv-btn--primary",
            !connected || s.chosen.length === 0,
          )}
        </>
      );
    case "confirmDiscardBackup":
      return (
        <>
          {button("cancel", () => flow.cancelDiscard())}
          {button("resetDiscardBackup", () => flow.discard(), "dv-btn--danger")}
        </>
      );
    case "restoreError":
      return (
        <>
          {button("resetDownloadBackup", () => s.shownBackup && downloadSettingsBackup(s.shownBackup))}
          {button("resetReturnToRestore", flow.returnToRestore, "dv-btn--primary")}
        </>
      );
    case "restored":
      return button("resetDownloadBackup", () => s.shownBackup && downloadSettingsBackup(s.shownBackup));
    case "error":
      if (s.mainPending)
        return button("retryRestoreFirmware", () => void flow.retryRestoreFirmware(), "dv-btn--primary");
      if (s.errorKey === "noDrive") return button("retryDetect", () => void flow.runUpdate(true), "dv-btn--primary");
      return null;
    default:
      return null;
  }
}
