// The client update dialog: the newest client of the signed manifest against the running one, and
// the installer download with progress.
import { useEffect, useInsertionEffect, useRef, useState } from "react";
import { ExternalLink as ExternalLinkIcon } from "lucide-react";
import { bridge } from "../bridge";
import { clientDownloadInstaller, listenClientDownloadProgress } from "../bridge/commands";
import { useI18n } from "../i18n";
import { GenericModal } from "../app/ui/GenericModal";
import { useModalRef } from "../app/ui/useModalRef";
import {
  detectPlatform,
  findInstaller,
  getCurrentVersion,
  PACKAGE_VERSION,
  type ClientPlatform,
} from "./clientPlatform";
import { errMessage, useCloseOnce } from "./errors";
import { loadManifest, type AppManifest, type ManifestFile } from "./manifests";
import { compareVersions, manifestSemver } from "./versions";

export type DownloadState =
  { kind: "downloading"; percent: number } | { kind: "done"; path: string } | { kind: "error"; message: string };

const SHA256 = /^[0-9a-fA-F]{64}$/;

/** Downloads the installer through the native command, which saves, verifies and reveals it. */
export async function downloadInstaller(platform: ClientPlatform, installer: ManifestFile): Promise<string> {
  if (typeof installer.sha256 !== "string" || !SHA256.test(installer.sha256))
    throw new Error("缺少有效的安装包 SHA-256");
  if (platform === "unknown") throw new Error("Unsupported platform");
  return clientDownloadInstaller(platform, installer.name, installer.sha256);
}

/** Only web addresses over TLS become links: the manifest's addresses are not checked by anyone else here. */
export const isHttpsUrl = (url: unknown): url is string => {
  if (typeof url !== "string") return false;
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
};

export function ClientUpdateModal({ open, onClose: onCloseProp }: { open: boolean; onClose: () => void }) {
  const { t } = useI18n();
  const onClose = useCloseOnce(open, onCloseProp);
  const ref = useModalRef(open, false, true);
  const [phase, setPhase] = useState<"idle" | "checking" | "result" | "error">("idle");
  const [manifest, setManifest] = useState<AppManifest | null>(null);
  const [current, setCurrent] = useState(PACKAGE_VERSION);
  const [platform, setPlatform] = useState<ClientPlatform>("unknown");
  const [download, setDownload] = useState<DownloadState | null>(null);
  const checking = useRef(false);
  const downloadRef = useRef(download);
  useInsertionEffect(() => {
    downloadRef.current = download;
  });

  useEffect(() => {
    if (!open) {
      checking.current = false;
      setPhase("idle");
      return;
    }
    if (checking.current) return;
    checking.current = true;
    setPhase("checking");
    Promise.all([loadManifest(), getCurrentVersion()]).then(
      ([m, version]) => {
        if (!checking.current) return;
        setManifest(m);
        setCurrent(version);
        setPlatform(detectPlatform());
        setPhase("result");
      },
      (error) => {
        console.error("Failed to check client update", error);
        if (checking.current) setPhase("error");
      },
    );
  }, [open]);

  useEffect(() => {
    if (!bridge().native) return;
    let stop: (() => void) | undefined;
    let gone = false;
    void listenClientDownloadProgress(({ percent }) => {
      if (downloadRef.current?.kind !== "downloading" || typeof percent !== "number") return;
      setDownload({ kind: "downloading", percent });
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const latest = manifestSemver(manifest);
  const newer = latest !== "" && compareVersions(latest, current) === 1;
  const installer = manifest ? findInstaller(manifest, platform) : null;
  const notes = manifest?.notes || manifest?.release_notes || "";
  const downloading = download?.kind === "downloading";

  const start = async () => {
    if (!installer || downloading) return;
    const started: DownloadState = { kind: "downloading", percent: 0 };
    downloadRef.current = started;
    setDownload(started);
    try {
      setDownload({ kind: "done", path: await downloadInstaller(platform, installer) });
    } catch (error) {
      setDownload({ kind: "error", message: errMessage(error) });
    }
  };

  return (
    <GenericModal ref={ref} title={t("clientUpdateTitle")} onClose={onClose} size="sm" className="dv-update">
      {phase === "checking" ? <p className="dv-text-dim">{t("clientUpdateChecking")}</p> : null}
      {phase === "error" ? <p className="dv-error-text">{t("clientUpdateCheckFailed")}</p> : null}
      {phase === "result" && manifest ? (
        <div className="dv-update__result">
          <p>
            {t("clientUpdateCurrent")}: {current}
          </p>
          <p>
            {t("clientUpdateLatest")}: {latest || manifest.version}
            {latest && manifest.version && latest !== manifest.version ? (
              <span className="dv-small dv-text-dim"> ({manifest.version})</span>
            ) : null}
          </p>
          {newer ? (
            <>
              <p className="dv-update__headline">{t("clientUpdateAvailable")}</p>
              {platform === "linux" ? (
                <p className="dv-callout dv-callout__text" role="alert">
                  {t("clientUpdateLinuxEol")}
                </p>
              ) : installer ? (
                <div className="dv-update__download">
                  <button
                    type="button"
                    className="dv-btn dv-btn--primary"
                    disabled={downloading}
                    onClick={() => void start()}
                  >
                    {downloading
                      ? `${t("clientDownloading")} ${download.percent}%`
                      : t(platform === "macos" ? "clientUpdateDownloadMac" : "clientUpdateDownloadWindows")}
                  </button>
                  {download?.kind === "done" ? (
                    <p className="dv-small">
                      {t("clientDownloadDone")} <span className="dv-success-text">{download.path}</span>
                    </p>
                  ) : null}
                  {download?.kind === "error" ? (
                    <p className="dv-small">
                      {t("clientDownloadFailed")} <span className="dv-error-text">{download.message}</span>
                    </p>
                  ) : null}
                  {isHttpsUrl(installer.url) ? (
                    <a className="dv-link" href={installer.url} target="_blank" rel="noopener noreferrer">
                      {t("clientOpenInBrowser")}
                      <ExternalLinkIcon className="dv-link__icon" aria-hidden="true" size={12} />
                    </a>
                  ) : null}
                </div>
              ) : (
                <p className="dv-text-dim">{t("clientUpdateNoAsset")}</p>
              )}
              {notes ? <p className="dv-update__notes dv-preline dv-small">{notes}</p> : null}
            </>
          ) : (
            <p className="dv-update__headline">{t("clientUpdateUpToDate")}</p>
          )}
        </div>
      ) : null}
      <div className="dv-actions">
        <button type="button" className="dv-btn" onClick={onClose}>
          {t("close")}
        </button>
      </div>
    </GenericModal>
  );
}
