// What the driver and port repairs say and when they are offered, for the system the program runs on.
// On Windows they clean ghost COM ports behind a UAC prompt and are offered when no port is listed.
// On Linux both run the installed device helper through a polkit password prompt (serial driver, udev
// replay of the package's rule), and the port repair serves a port that is listed but closed to this user
// (shown as busy): so both are offered whenever their question answers yes, listed ports or not.
import type { TextKey } from "../../i18n";
import { detectPlatform } from "../../setup/clientPlatform";

export interface RepairTexts {
  driverRequested: TextKey;
  repairHint: TextKey;
  repairButton: TextKey;
  repairRequested: TextKey;
  repairFailed: TextKey;
  /**
   * Both repairs run the installed device helper and reply once it has ended; they are offered beside
   * listed ports too, as a port closed to this user is listed (busy).
   */
  viaHelper: boolean;
}

const WINDOWS: RepairTexts = {
  driverRequested: "driverInstallRequested",
  repairHint: "comRepairHint",
  repairButton: "comRepairButton",
  repairRequested: "comRepairRequested",
  repairFailed: "comRepairFailed",
  viaHelper: false,
};

const LINUX: RepairTexts = {
  driverRequested: "driverInstallRequestedLinux",
  repairHint: "portAccessRepairHint",
  repairButton: "portAccessRepairButton",
  repairRequested: "portAccessRepairRequested",
  repairFailed: "portAccessRepairFailed",
  viaHelper: true,
};

export const repairTexts = (userAgent: string): RepairTexts =>
  detectPlatform(userAgent) === "linux" ? LINUX : WINDOWS;

/** The native side's rejection when the installed package's device helper is absent begins with this. */
export const DEVICE_HELPER_MISSING = "The device helper is not installed";

export const helperMissing = (reason: unknown): boolean =>
  typeof reason === "string" && reason.startsWith(DEVICE_HELPER_MISSING);
