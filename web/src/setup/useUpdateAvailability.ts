// Whether a newer client or firmware exists, for the header's menu marks and badge. Failures stay
// quiet: the answers simply stay false and the cause goes to the console.
import { useCallback, useEffect, useState } from "react";
import { appVersion } from "../bridge/commands";
import { APP_MANIFEST_URL, FIRMWARE_MANIFEST_URL } from "./downloadHost";
import { inApp, loadJson, type AppManifest, type FirmwareManifest } from "./manifests";
import { compareVersions, isNewerVersion, manifestSemver } from "./versions";
import { useLatest } from "../app/ui/useLatest";

export interface UpdateAvailability {
  clientUpdate: boolean;
  firmwareUpdate: boolean;
  refresh: () => void;
}

async function runningVersion(): Promise<string> {
  if (!inApp()) return "0.0.0";
  try {
    return await appVersion();
  } catch {
    return "0.0.0";
  }
}

export async function checkClientUpdate(): Promise<boolean> {
  try {
    const latest = manifestSemver(await loadJson<AppManifest>(APP_MANIFEST_URL));
    return latest !== "" && compareVersions(latest, await runningVersion()) === 1;
  } catch (error) {
    console.error("Client update check failed", error);
    return false;
  }
}

export async function checkFirmwareUpdate(keyboardVersion: string | null): Promise<boolean> {
  if (!keyboardVersion || keyboardVersion === "unknown") return false;
  try {
    const manifest = await loadJson<Partial<FirmwareManifest> | null>(FIRMWARE_MANIFEST_URL);
    return isNewerVersion(manifest?.version, keyboardVersion);
  } catch (error) {
    console.error("Firmware update check failed", error);
    return false;
  }
}

export function useUpdateAvailability(firmwareVersion: string | null): UpdateAvailability {
  const [clientUpdate, setClientUpdate] = useState(false);
  const [firmwareUpdate, setFirmwareUpdate] = useState(false);
  const version = useLatest(firmwareVersion);

  const refresh = useCallback(() => {
    void (async () => {
      setClientUpdate(await checkClientUpdate());
      setFirmwareUpdate(await checkFirmwareUpdate(version.current));
    })();
  }, []);

  useEffect(refresh, [firmwareVersion, refresh]);
  return { clientUpdate, firmwareUpdate, refresh };
}
