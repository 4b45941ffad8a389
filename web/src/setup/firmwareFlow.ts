// The firmware update as a controller, apart from its dialog: check the manifest, back up the custom
// layers (and refuse to go on without a stored, read-back backup), send the keyboard into its
// bootloader (by request, else through a temporarily bound key), flash the two images, and restore
// the chosen layers afterwards. What must outlive the dialog (the held images, `mainPending`, the
// current backup, the one-operation guard) lives here for as long as the page runs.
import type { RpcConnectionHandle as RpcConnection } from "../rpc/client";
import { serialHex } from "../rpc/messages";
import {
  BOOT_BIND_REASON_TEXT,
  bindBootloaderKey,
  restoreBootloaderKey,
  type BootloaderBinding,
} from "./bootloaderKey";
import { codeError, errCause, errMessage } from "./errors";
import type { FirmwareManifest, ManifestFile } from "./manifests";
import {
  captureSettingsBackup,
  discardSettingsBackup,
  markSettingsBackupReady,
  pendingSettingsBackup,
  persistSettingsBackup,
  restoreSettingsBackup,
  type BackupStorage,
  type KeyboardCall,
  type SettingsBackup,
} from "./settings_backup";
import { Store } from "./store";
import {
  GONE_MS,
  SECOND_DRIVE_MS,
  pickRecoveryFiles,
  prepareRecovery,
  runRecoveryFromDrive,
  writeImage,
  type PreparedRecovery,
  type RecoveryOps,
} from "./uf2_recovery";

export type FirmwarePhase =
  | "idle"
  | "checking"
  | "result"
  | "confirmReset"
  | "backingUp"
  | "backupFailed"
  | "updating"
  | "done"
  | "restorePrompt"
  | "confirmDiscardBackup"
  | "restoring"
  | "restoreError"
  | "restored"
  | "error";

export const FIRMWARE_BUSY: ReadonlySet<FirmwarePhase> = new Set(["backingUp", "updating", "restoring"]);

export type UpdateStep = "downloading" | "bootloader" | "resetting" | "secondBootloader" | "restoring";
export type BootEntry = "none" | "waiting" | "bound" | "failed";

export interface FirmwareState {
  phase: FirmwarePhase;
  step: UpdateStep;
  bootEntry: BootEntry;
  boundKeyPosition: number | null;
  bootReason: string;
  manifest: FirmwareManifest | null;
  /** A page text key, or a raw message that then shows as it is. */
  errorKey: string;
  errorDetail: string;
  /** The backup, discard and restore steps' message (a raw message, or a text key). */
  message: string;
  restoringName: string;
  shownBackup: SettingsBackup | null;
  chosen: number[];
  mainPending: boolean;
}

/** What the application hands the dialog on every render. */
export interface FirmwareContext {
  conn: RpcConnection | null;
  deviceSerial: string | null;
  currentVersion: string | null;
  onUpdated: (version: string) => void;
  onRestored: () => void;
}

export interface FirmwareDeps {
  call: (conn: RpcConnection) => KeyboardCall;
  closeRequests: (conn: RpcConnection) => Promise<void>;
  storage?: BackupStorage;
  fetchManifest: () => Promise<FirmwareManifest>;
  download: (file: ManifestFile) => Promise<Uint8Array>;
  hash: (bytes: Uint8Array) => Promise<string>;
  write: RecoveryOps["write"];
  waitDrive: (ms: number) => Promise<string | null>;
  waitGone: (ms: number) => Promise<boolean>;
  sleep: (ms: number) => Promise<void>;
  now?: () => Date;
}

export const REBOOT_TRIES = 3;
export const REBOOT_GAP_MS = 1_000;
/** The two answers that mean the keyboard went away to reboot. */
const REBOOTING = new Set(["No response", "No RPC response received"]);

const stripV = (v: string) => v.replace(/^v/, "");

const initial = (): FirmwareState => ({
  phase: "idle",
  step: "bootloader",
  bootEntry: "none",
  boundKeyPosition: null,
  bootReason: "",
  manifest: null,
  errorKey: "checkFailed",
  errorDetail: "",
  message: "",
  restoringName: "",
  shownBackup: null,
  chosen: [],
  mainPending: false,
});

export class FirmwareFlow {
  readonly store = new Store<FirmwareState>(initial());
  private ctx: FirmwareContext = {
    conn: null,
    deviceSerial: null,
    currentVersion: null,
    onUpdated: () => {},
    onRestored: () => {},
  };
  private prepared: PreparedRecovery | null = null;
  private backup: SettingsBackup | null = null;
  private running = false;
  private openingHandled = false;

  constructor(private readonly deps: FirmwareDeps) {}

  get state(): FirmwareState {
    return this.store.get();
  }

  get busy(): boolean {
    return FIRMWARE_BUSY.has(this.state.phase);
  }

  setContext(ctx: FirmwareContext): void {
    this.ctx = ctx;
  }

  private set(patch: Partial<FirmwareState>): void {
    this.store.set(patch);
  }

  private call(): KeyboardCall | null {
    return this.ctx.conn ? this.deps.call(this.ctx.conn) : null;
  }

  // ---- opening and closing ----

  setOpen(open: boolean): void {
    if (!open) {
      this.openingHandled = false;
      if (!this.state.mainPending) this.prepared = null;
      this.set({
        phase: "idle",
        manifest: null,
        errorKey: "checkFailed",
        errorDetail: "",
        bootEntry: "none",
        bootReason: "",
        boundKeyPosition: null,
      });
      return;
    }
    if (this.openingHandled) return;
    this.openingHandled = true;
    if (this.state.mainPending && this.prepared) {
      this.set({ errorKey: "noSecondDrive", errorDetail: "", phase: "error" });
      return;
    }
    const serial = this.ctx.deviceSerial;
    const stored = pendingSettingsBackup(serial, this.deps.storage);
    if (
      stored &&
      stored.restoreReady === true &&
      (stored.deviceSerial === undefined || stored.deviceSerial === serial)
    ) {
      this.backup = stored;
      this.set({ shownBackup: stored, chosen: [], message: "", phase: "restorePrompt" });
      return;
    }
    void this.check();
  }

  async check(): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.set({ phase: "checking", errorKey: "checkFailed", errorDetail: "" });
    try {
      this.set({ manifest: await this.deps.fetchManifest(), phase: "result" });
    } catch (error) {
      this.set({ phase: "error", errorKey: "checkFailed", errorDetail: errMessage(error) });
    } finally {
      this.running = false;
    }
  }

  // ---- moves between phases that run nothing ----

  confirmReset = () => this.move("result", "confirmReset");
  cancelConfirm = () => this.move("confirmReset", "result");
  skipRestore = () => this.move("restorePrompt", "done");
  returnToRestore = () => this.move("restoreError", "restorePrompt");

  askDiscard(): void {
    if (this.state.phase === "restorePrompt") this.set({ phase: "confirmDiscardBackup", message: "" });
  }

  cancelDiscard(): void {
    if (this.state.phase === "confirmDiscardBackup") this.set({ phase: "restorePrompt", message: "" });
  }

  toggleLayer(id: number): void {
    const chosen = this.state.chosen;
    this.set({ chosen: chosen.includes(id) ? chosen.filter((c) => c !== id) : [...chosen, id] });
  }

  private move(from: FirmwarePhase, to: FirmwarePhase): void {
    if (this.state.phase === from) this.set({ phase: to });
  }

  // ---- backup, then the update ----

  async backupAndUpdate(): Promise<void> {
    const { manifest, phase } = this.state;
    if (this.running || (phase !== "confirmReset" && phase !== "backupFailed")) return;
    if (!manifest || !pickRecoveryFiles(manifest)) {
      this.set({ errorKey: "resetUnavailable", errorDetail: "", phase: "error" });
      return;
    }
    this.running = true;
    this.set({ phase: "backingUp" });
    this.prepared = null;
    this.set({ mainPending: false });
    try {
      const call = this.call();
      if (!call) throw new Error("Keyboard is not connected");
      const record = await captureSettingsBackup(call, {
        deviceSerial: this.ctx.deviceSerial,
        firmwareVersion: this.ctx.currentVersion,
        targetFirmwareVersion: manifest.version,
        now: this.deps.now,
      });
      persistSettingsBackup(record, this.deps.storage);
      this.backup = record;
      this.set({ shownBackup: record, chosen: [], message: "" });
    } catch (error) {
      this.set({ message: errMessage(error), phase: "backupFailed" });
      return;
    } finally {
      this.running = false;
    }
    await this.runUpdate(false);
  }

  /** The update run; `bindKey` (the re-check button) binds the bootloader key at once instead of asking first. */
  async runUpdate(bindKey: boolean): Promise<void> {
    const manifest = this.state.manifest;
    if (!manifest || this.running) return;
    const backup = this.backup;
    const stored = backup ? pendingSettingsBackup(backup.deviceSerial, this.deps.storage) : null;
    if (!backup || !stored || stored.capturedAt !== backup.capturedAt) {
      this.set({ phase: "backupFailed", message: "resetBackupMissing" });
      return;
    }
    this.running = true;
    this.set({
      phase: "updating",
      step: "bootloader",
      errorKey: "resetFailed",
      errorDetail: "",
      bootEntry: "none",
      bootReason: "",
      boundKeyPosition: null,
    });
    let bound: BootloaderBinding | null = null;
    try {
      if (!this.prepared) {
        this.set({ step: "downloading" });
        this.prepared = await prepareRecovery(manifest, this.deps.download, this.deps.hash);
        this.set({ step: "bootloader" });
      }
      bound = await this.enterBootloader(bindKey);
      const drive = await this.deps.waitDrive(SECOND_DRIVE_MS);
      if (!drive) {
        this.set({ bootEntry: "failed" });
        throw codeError("noDrive");
      }
      const prepared = this.prepared;
      if (!prepared) throw codeError("resetUnavailable");
      await runRecoveryFromDrive(drive, prepared, {
        write: this.deps.write,
        waitGone: this.deps.waitGone,
        waitDrive: this.deps.waitDrive,
        onStep: (step) => this.set(step === "secondBootloader" ? { step, mainPending: true } : { step }),
      });
      this.prepared = null;
      this.set({ mainPending: false });
      markSettingsBackupReady(true, backup.deviceSerial, this.deps.storage);
      this.backup = { ...backup, restoreReady: true };
      this.set({ shownBackup: this.backup, phase: "restorePrompt" });
      this.ctx.onUpdated(manifest.version);
    } catch (error) {
      const call = this.call();
      if (bound && call) await restoreBootloaderKey(call, bound);
      this.fail(error, "resetFailed");
    } finally {
      this.running = false;
    }
  }

  /** Sends the keyboard into its bootloader; the binding made on the way, if any. */
  private async enterBootloader(bindKey: boolean): Promise<BootloaderBinding | null> {
    const conn = this.ctx.conn;
    if (!conn) {
      this.set({ bootReason: BOOT_BIND_REASON_TEXT.NO_CONNECTION, bootEntry: "failed" });
      return null;
    }
    const call = this.deps.call(conn);
    if (!bindKey) {
      for (let attempt = 1; attempt <= REBOOT_TRIES; attempt++) {
        try {
          await call({ core: { rebootToBootloader: true } });
        } catch (error) {
          if (!REBOOTING.has(errMessage(error))) {
            if (attempt < REBOOT_TRIES) await this.deps.sleep(REBOOT_GAP_MS);
            continue;
          }
        }
        await this.deps.closeRequests(conn).catch(() => {});
        this.set({ bootEntry: "waiting" });
        return null;
      }
    }
    const result = await bindBootloaderKey(call);
    if (!result.ok) {
      this.set({ bootReason: BOOT_BIND_REASON_TEXT[result.reason], bootEntry: "failed" });
      return null;
    }
    this.set({ boundKeyPosition: result.binding.keyPosition, bootEntry: "bound" });
    return result.binding;
  }

  /** Writes the normal image again, for a run that lost the drive after the reset image. */
  async retryRestoreFirmware(): Promise<void> {
    const prepared = this.prepared;
    if (!prepared || this.running) return;
    this.running = true;
    this.set({ phase: "updating", step: "secondBootloader" });
    try {
      const drive = await this.deps.waitDrive(SECOND_DRIVE_MS);
      if (!drive) throw codeError("noSecondDrive");
      this.set({ step: "restoring" });
      const rejection = await writeImage(this.deps.write, drive, prepared.main);
      if (!(await this.deps.waitGone(GONE_MS))) throw codeError("restoreWriteFailed", rejection);
      this.prepared = null;
      this.set({ mainPending: false });
      const backup = this.backup;
      if (backup && backup.layers.length > 0) {
        markSettingsBackupReady(true, backup.deviceSerial, this.deps.storage);
        this.backup = { ...backup, restoreReady: true };
        this.set({ shownBackup: this.backup, phase: "restorePrompt" });
      } else {
        this.set({ phase: "done" });
      }
    } catch (error) {
      this.fail(error, "restoreWriteFailed");
    } finally {
      this.running = false;
    }
  }

  private fail(error: unknown, fallbackKey: string): void {
    const message = errMessage(error);
    const cause = errCause(error);
    this.set({
      phase: "error",
      errorKey: message || fallbackKey,
      errorDetail: cause !== undefined && cause !== null ? errMessage(cause) : message,
    });
  }

  // ---- after the flash: restore or discard ----

  async restore(): Promise<void> {
    const { shownBackup: backup, chosen, phase } = this.state;
    const call = this.call();
    if (phase !== "restorePrompt" || !backup || !call || chosen.length === 0) return;
    this.set({ phase: "restoring", message: "" });
    try {
      const info = await call({ core: { getDeviceInfo: true } })
        .then((answer) => answer.core?.getDeviceInfo)
        .catch(() => undefined);
      if (!info) throw new Error("Reconnect the keyboard before restoring");
      if (
        backup.targetFirmwareVersion !== undefined &&
        stripV(info.version) !== stripV(String(backup.targetFirmwareVersion))
      )
        throw new Error(`Firmware version ${info.version} does not match ${backup.targetFirmwareVersion}`);
      const serial = info.serialNumber.length > 0 ? serialHex(info.serialNumber) : undefined;
      if (backup.deviceSerial !== undefined && serial !== backup.deviceSerial)
        throw new Error("This backup belongs to a different keyboard");
      await restoreSettingsBackup(call, backup, chosen, (name) => this.set({ restoringName: name }));
      markSettingsBackupReady(false, backup.deviceSerial, this.deps.storage);
      this.ctx.onRestored();
      this.set({ phase: "restored" });
    } catch (error) {
      this.set({ message: errMessage(error), phase: "restoreError" });
    }
  }

  discard(): void {
    const backup = this.state.shownBackup;
    if (this.state.phase !== "confirmDiscardBackup" || !backup) return;
    try {
      discardSettingsBackup(backup.deviceSerial, this.deps.storage);
      this.backup = null;
      this.set({ shownBackup: null, chosen: [], message: "", phase: "done" });
    } catch (error) {
      this.set({ message: errMessage(error) });
    }
  }
}
