// The rescue panel above the connect dialog's device list: shown while a keyboard sits in its
// bootloader, it flashes the settings-reset and normal images without a backup.
import { useEffect, useState } from "react";
import { LifeBuoy } from "lucide-react";
import { translate, useI18n } from "../i18n";
import { downloadFirmwareFile, sha256Hex } from "./firmwareDownload";
import { fetchFirmwareManifest } from "./manifests";
import { RescueController, RESCUE_BUSY, type RescueDeps } from "./rescueController";
import { useStore } from "./store";
import { find_uf2_drive, isRecoveryErrorCode, waitForDrive, write_uf2_to_drive } from "./uf2_recovery";
import { holdWindowOpen } from "./windowGuard";

export const nativeRescueDeps = (): RescueDeps => ({
  fetchManifest: fetchFirmwareManifest,
  download: (file) => downloadFirmwareFile(file),
  hash: sha256Hex,
  findDrive: find_uf2_drive,
  write: write_uf2_to_drive,
  waitDrive: (ms) => waitForDrive(ms, true),
  waitGone: (ms) => waitForDrive(ms, false),
});

export interface BootloaderRepairProps {
  onActive: (active: boolean) => void;
  onBusyChange: (busy: boolean) => void;
  /** Tests hand in their own controller. */
  controller?: RescueController;
}

export function BootloaderRepair({ onActive, onBusyChange, controller: given }: BootloaderRepairProps) {
  const { t, lang } = useI18n();
  const [controller] = useState(() => given ?? new RescueController(nativeRescueDeps()));
  const state = useStore(controller.store);
  const busy = RESCUE_BUSY.has(state.phase);
  const active = state.drivePresent || state.phase !== "idle";

  useEffect(() => {
    controller.startWatch();
    return () => controller.stopWatch();
  }, [controller]);
  useEffect(() => onActive(active), [active, onActive]);
  useEffect(() => onBusyChange(busy), [busy, onBusyChange]);
  useEffect(() => (busy ? holdWindowOpen("Could not guard UF2 rescue window close") : undefined), [busy]);

  if (!active) return null;
  const reason = isRecoveryErrorCode(state.errorText) ? translate(lang, state.errorText) : state.errorText;

  return (
    <section className="dv-rescue" aria-labelledby="dv-rescue-title">
      <h3 id="dv-rescue-title" className="dv-rescue__title">
        <LifeBuoy size={16} aria-hidden="true" />
        {t("bootloaderDetected")}
      </h3>
      {state.phase === "idle" || state.phase === "confirm" ? (
        <p className="dv-small">{t("bootloaderRescueWarning")}</p>
      ) : null}
      {state.phase === "confirm" ? (
        <p className="dv-rescue__alert" role="alert">
          {t("bootloaderRescueConfirm")}
        </p>
      ) : null}
      {state.phase === "preparing" ? (
        <p className="dv-small" role="status">
          {t("bootloaderRescuePreparing")}
        </p>
      ) : null}
      {state.phase === "resetting" ? <p className="dv-small">{t("resettingFirmware")}</p> : null}
      {state.phase === "secondBootloader" ? <p className="dv-small">{t("waitingSecondBootloader")}</p> : null}
      {state.phase === "restoring" ? <p className="dv-small">{t("restoringFirmware")}</p> : null}
      {state.phase === "done" ? <p className="dv-small dv-success-text">{t("bootloaderRescueDone")}</p> : null}
      {state.phase === "error" ? (
        <>
          <p className="dv-small dv-error-text" role="alert">
            {t("bootloaderRescueFailed")}: {reason}
          </p>
          {state.mainPending ? <p className="dv-small dv-rescue__hint">{t("resetRestoreManualHint")}</p> : null}
        </>
      ) : null}
      <div className="dv-actions dv-actions--start">
        {state.phase === "idle" ? (
          <button type="button" className="dv-btn dv-btn--primary dv-btn--sm" onClick={() => controller.confirm()}>
            {t("bootloaderRescueButton")}
          </button>
        ) : null}
        {state.phase === "confirm" ? (
          <>
            <button type="button" className="dv-btn dv-btn--sm" onClick={() => controller.dismiss()}>
              {t("cancel")}
            </button>
            <button type="button" className="dv-btn dv-btn--danger dv-btn--sm" onClick={() => void controller.run()}>
              {t("bootloaderRescueConfirmButton")}
            </button>
          </>
        ) : null}
        {state.phase === "done" ? (
          <button type="button" className="dv-btn dv-btn--sm" onClick={() => controller.dismiss()}>
            {t("bootloaderRescueFinish")}
          </button>
        ) : null}
        {state.phase === "error" ? (
          <button type="button" className="dv-btn dv-btn--primary dv-btn--sm" onClick={() => void controller.run()}>
            {t(state.mainPending ? "retryRestoreFirmware" : "retryDetect")}
          </button>
        ) : null}
      </div>
    </section>
  );
}
