// The bootloader rescue: a keyboard found in its bootloader is flashed in two stages, without a
// backup (its layers cannot be read there). The prepared images and `mainPending` survive between
// runs, so a run that lost the drive after the reset image writes only the normal image next time.
import { codeError, errMessage } from "./errors";
import type { FirmwareManifest, ManifestFile } from "./manifests";
import {
  FIRST_DRIVE_MS,
  GONE_MS,
  prepareRecovery,
  runRecoveryFromDrive,
  writeImage,
  type PreparedRecovery,
  type RecoveryOps,
} from "./uf2_recovery";
import { Store } from "./store";

export type RescuePhase =
  "idle" | "confirm" | "preparing" | "resetting" | "secondBootloader" | "restoring" | "done" | "error";

export const RESCUE_BUSY: ReadonlySet<RescuePhase> = new Set([
  "preparing",
  "resetting",
  "secondBootloader",
  "restoring",
]);

export const DRIVE_WATCH_MS = 2_500;

export interface RescueState {
  phase: RescuePhase;
  drivePresent: boolean;
  errorText: string;
  mainPending: boolean;
}

export interface RescueDeps {
  fetchManifest: () => Promise<FirmwareManifest>;
  download: (file: ManifestFile) => Promise<Uint8Array>;
  hash: (bytes: Uint8Array) => Promise<string>;
  findDrive: () => Promise<string | null>;
  write: RecoveryOps["write"];
  waitDrive: (ms: number, present: true) => Promise<string | null>;
  waitGone: (ms: number) => Promise<boolean>;
}

export class RescueController {
  readonly store = new Store<RescueState>({ phase: "idle", drivePresent: false, errorText: "", mainPending: false });
  private prepared: PreparedRecovery | null = null;
  private running = false;
  private watching = false;
  private watchTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly deps: RescueDeps) {}

  get active(): boolean {
    const s = this.store.get();
    return s.drivePresent || s.phase !== "idle";
  }

  get busy(): boolean {
    return RESCUE_BUSY.has(this.store.get().phase);
  }

  /** Probes for a drive now and then 2,500 ms after each probe ends; never two at once. */
  startWatch(): void {
    if (this.watching) return;
    this.watching = true;
    const probe = async () => {
      const drive = await this.deps.findDrive().catch(() => null);
      if (!this.watching) return;
      if (this.store.get().drivePresent !== Boolean(drive)) this.store.set({ drivePresent: Boolean(drive) });
      this.watchTimer = setTimeout(() => void probe(), DRIVE_WATCH_MS);
    };
    void probe();
  }

  stopWatch(): void {
    this.watching = false;
    clearTimeout(this.watchTimer);
  }

  confirm(): void {
    if (this.store.get().phase === "idle") this.store.set({ phase: "confirm" });
  }

  /** Back to idle from the confirmation or the finished run. */
  dismiss(): void {
    const phase = this.store.get().phase;
    if (phase === "confirm" || phase === "done") this.store.set({ phase: "idle" });
  }

  async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    this.store.set({ errorText: "" });
    try {
      if (!this.store.get().mainPending) {
        this.store.set({ phase: "preparing" });
        const manifest = await this.deps.fetchManifest();
        this.prepared = await prepareRecovery(manifest, this.deps.download, this.deps.hash);
      }
      const prepared = this.prepared;
      if (!prepared) throw codeError("resetUnavailable");
      const drive = await this.deps.waitDrive(FIRST_DRIVE_MS, true);
      if (!drive) throw codeError("noDrive");
      if (this.store.get().mainPending) {
        this.store.set({ phase: "restoring" });
        await writeImage(this.deps.write, drive, prepared.main);
        if (!(await this.deps.waitGone(GONE_MS))) throw codeError("restoreWriteFailed");
      } else {
        await runRecoveryFromDrive(drive, prepared, {
          write: this.deps.write,
          waitGone: this.deps.waitGone,
          waitDrive: (ms) => this.deps.waitDrive(ms, true),
          onStep: (step) =>
            this.store.set(step === "secondBootloader" ? { phase: step, mainPending: true } : { phase: step }),
        });
      }
      this.prepared = null;
      this.store.set({ phase: "done", mainPending: false });
    } catch (error) {
      this.store.set({ phase: "error", errorText: errMessage(error) });
    } finally {
      this.running = false;
    }
  }
}
