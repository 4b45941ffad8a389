// Setup, firmware and download pages as the main window places them. The update checks, the firmware
// and client update dialogs and the bootloader rescue are filled in by their own work; until then these
// keep the main window's contract: nothing is offered that cannot be done.
import { useCallback, useEffect } from "react";
import { fetchFirmwareManifest as fetchFirmwareManifestText } from "../bridge/commands";
import { useI18n } from "../i18n";
import { GenericModal } from "../app/ui/GenericModal";
import { useModalRef } from "../app/ui/useModalRef";
import type { RpcConnection } from "../app/keyboardLink";

export interface UpdateAvailability {
  clientUpdate: boolean;
  firmwareUpdate: boolean;
  refresh: () => void;
}

export function useUpdateAvailability(_firmwareVersion: string | null): UpdateAvailability {
  const refresh = useCallback(() => {}, []);
  return { clientUpdate: false, firmwareUpdate: false, refresh };
}

export interface FirmwareManifest {
  version: string;
}

export async function fetchFirmwareManifest(): Promise<FirmwareManifest> {
  const text = await fetchFirmwareManifestText();
  const manifest = JSON.parse(text) as FirmwareManifest;
  if (typeof manifest?.version !== "string") throw new Error("Invalid firmware manifest");
  return manifest;
}

/** Firmware releases carry eight date digits after "fw-"; other texts compare as dotted numbers. */
export function isNewerVersion(manifestVersion: string, deviceVersion: string): boolean {
  const stamp = (v: string) => /fw-(\d{8})/.exec(v)?.[1];
  const a = stamp(manifestVersion);
  const b = stamp(deviceVersion);
  if (a && b) return a > b;
  const parts = (v: string) => v.replace(/^v/i, "").split(/[.-]/).map((p) => Number.parseInt(p, 10) || 0);
  const pa = parts(manifestVersion);
  const pb = parts(deviceVersion);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    if ((pa[i] ?? 0) !== (pb[i] ?? 0)) return (pa[i] ?? 0) > (pb[i] ?? 0);
  }
  return false;
}

function SimpleDialog({ open, onClose, title, body }: { open: boolean; onClose: () => void; title: string; body: string }) {
  const ref = useModalRef(open, true);
  const { t } = useI18n();
  return (
    <GenericModal ref={ref} title={title} onClose={onClose} size="sm">
      <p className="dv-text-dim">{body}</p>
      <div className="dv-actions">
        <button type="button" className="dv-btn" onClick={onClose}>
          {t("close")}
        </button>
      </div>
    </GenericModal>
  );
}

export function ClientUpdateModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useI18n();
  return <SimpleDialog open={open} onClose={onClose} title={t("clientUpdateTitle")} body={t("noUpdateSource")} />;
}

export interface FirmwareUpdateModalProps {
  open: boolean;
  onClose: () => void;
  conn: RpcConnection | null;
  deviceSerial: string | null;
  currentVersion: string | null;
  onRestored: () => void;
  onUpdated: (version: string) => void;
}

export function FirmwareUpdateModal({ open, onClose }: FirmwareUpdateModalProps) {
  const { t } = useI18n();
  return <SimpleDialog open={open} onClose={onClose} title={t("firmwareUpdate")} body={t("noUpdateSource")} />;
}

export function LicenseNoticeModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useI18n();
  return <SimpleDialog open={open} onClose={onClose} title={t("licenseNotice")} body={t("licenseText")} />;
}

export function OnboardingGuide() {
  return null;
}

export function BootloaderRepair({ onActive, onBusyChange }: { onActive: (active: boolean) => void; onBusyChange: (busy: boolean) => void }) {
  useEffect(() => {
    onActive(false);
    onBusyChange(false);
  }, [onActive, onBusyChange]);
  return null;
}

export function AppFooter() {
  return (
    <footer className="dv-footer">
      <span>Dorvalink Studio</span>
      <span className="dv-footer__version">v{__APP_VERSION__}</span>
    </footer>
  );
}
