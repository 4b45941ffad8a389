// Setup, firmware and download pages as the main window places them.
import "./setup.css";

export { useUpdateAvailability, type UpdateAvailability } from "./useUpdateAvailability";
export { ClientUpdateModal } from "./ClientUpdateModal";
export { FirmwareUpdateModal, type FirmwareUpdateModalProps } from "./FirmwareUpdateModal";
export { BootloaderRepair } from "./BootloaderRepair";
export { OnboardingGuide } from "./OnboardingGuide";
export { LicenseNoticeModal } from "./LicenseNoticeModal";
export { AppFooter } from "./AppFooter";
export {
  fetchFirmwareManifest,
  loadManifest,
  loadJson,
  FirmwareUpdateError,
  type AppManifest,
  type FirmwareManifest,
} from "./manifests";
export { isNewerVersion, compareVersions, manifestSemver } from "./versions";
export { APP_MANIFEST_URL, FIRMWARE_MANIFEST_URL } from "./downloadHost";
