// Where the pages find the manifests outside the desktop program (inside it the native commands
// fetch and verify them): on this build's download host.
import { downloadObjectUrl } from "../config/downloadHost";

export const APP_MANIFEST_URL = downloadObjectUrl("Dorvalink/app/latest.json");
export const FIRMWARE_MANIFEST_URL = downloadObjectUrl("Dorvalink/fw/latest.json");
