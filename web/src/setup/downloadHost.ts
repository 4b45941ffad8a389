// Where the pages find the download host's objects outside the desktop program. Inside it the native
// commands address the host themselves; the host name is a setting of the build, shared with them.
const host = (import.meta.env.VITE_DOWNLOAD_HOST as string | undefined)?.trim() || "download.dorvalink.com";

export const DOWNLOAD_HOST = host.toLowerCase();

export const objectUrl = (key: string): string => `https://${DOWNLOAD_HOST}/${key}`;

export const APP_MANIFEST_URL = objectUrl("Dorvalink/app/latest.json");
export const FIRMWARE_MANIFEST_URL = objectUrl("Dorvalink/fw/latest.json");
export const LAYER_PRESETS_INDEX_URL = objectUrl("Dorvalink/layers/index.json");
