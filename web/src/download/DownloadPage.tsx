// The standalone download page: the client installers of the manifest that suit the visitor's platform.
import { useEffect, useState } from "react";
import { Download } from "lucide-react";
import { useI18n } from "../i18n";
import { PACKAGE_VERSION } from "../setup/clientPlatform";
import {
  DOWNLOAD_PLATFORMS,
  INSTALLER_PATTERNS,
  PLATFORM_INSTALLERS,
  detectDownloadPlatform,
  installerUrls,
  loadDownloadManifest,
  pickInstallerUrl,
  type DownloadPlatform,
} from "./downloadPlatform";
import { PlatformLogo } from "./PlatformLogo";

export function DownloadPage() {
  const { t } = useI18n();
  const [platform, setPlatform] = useState<DownloadPlatform>("unknown");
  const [showAll, setShowAll] = useState(false);
  const [urls, setUrls] = useState<string[]>([]);
  const [version, setVersion] = useState("");
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const detected = detectDownloadPlatform();
    setPlatform(detected);
    if (PLATFORM_INSTALLERS[detected].length === 0) setShowAll(true);
    let gone = false;
    loadDownloadManifest().then(
      (manifest) => {
        if (gone) return;
        setUrls(installerUrls(manifest));
        setVersion(typeof manifest?.version === "string" ? manifest.version : "");
      },
      (error) => {
        console.error("Failed to load download manifest", error);
        if (!gone) setFailed(true);
      },
    );
    return () => {
      gone = true;
    };
  }, []);

  const kinds = PLATFORM_INSTALLERS[platform];
  const logo = DOWNLOAD_PLATFORMS[platform].logo;

  return (
    <main className="dv-download">
      <img className="dv-download__logo" src="/logo.png" alt="Dorvalink" width={72} height={72} />
      <h1 className="dv-download__title">Dorvalink Studio</h1>
      <p className="dv-download__version">{version || PACKAGE_VERSION}</p>
      <section className="dv-download__card">
        {failed ? (
          <p className="dv-download__note">{t("downloadUnavailable")}</p>
        ) : urls.length === 0 ? (
          <p className="dv-download__note" role="status">
            {t("loadingDownloads")}
          </p>
        ) : kinds.length > 0 ? (
          <div className="dv-download__primary">
            {kinds.map((kind, i) => {
              const href = pickInstallerUrl(urls, INSTALLER_PATTERNS[kind].pattern);
              const content = (
                <>
                  <PlatformLogo logo={logo} />
                  <span>
                    {t("downloadFor")} {INSTALLER_PATTERNS[kind].name}
                  </span>
                </>
              );
              const look = i === 0 ? "dv-btn dv-btn--primary dv-btn--lg" : "dv-btn dv-btn--lg";
              return href ? (
                <a key={kind} className={look} href={href}>
                  {content}
                </a>
              ) : (
                <span key={kind} className={`${look} dv-download__dimmed`} aria-disabled="true">
                  {content}
                </span>
              );
            })}
          </div>
        ) : null}
        {kinds.length > 0 && urls.length > 0 ? (
          <button
            type="button"
            className="dv-btn dv-btn--ghost dv-btn--sm"
            aria-expanded={showAll}
            onClick={() => setShowAll((v) => !v)}
          >
            {t(showAll ? "hideAllDownloads" : "showAllDownloads")}
          </button>
        ) : null}
        {showAll ? (
          <ul className="dv-download__all">
            {(Object.keys(PLATFORM_INSTALLERS) as DownloadPlatform[]).flatMap((p) =>
              PLATFORM_INSTALLERS[p].map((kind) => {
                const href = pickInstallerUrl(urls, INSTALLER_PATTERNS[kind].pattern);
                const content = (
                  <>
                    <Download size={15} aria-hidden="true" />
                    <span>{INSTALLER_PATTERNS[kind].name}</span>
                  </>
                );
                return (
                  <li key={kind}>
                    {href ? (
                      <a className="dv-download__item" href={href}>
                        {content}
                      </a>
                    ) : (
                      <span className="dv-download__item dv-download__dimmed" aria-disabled="true">
                        {content}
                      </span>
                    )}
                  </li>
                );
              }),
            )}
          </ul>
        ) : null}
      </section>
    </main>
  );
}
