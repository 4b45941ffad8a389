// What the connection dialog offers when the keyboard's port does not show up or cannot be opened: the
// USB driver install, the port repair, and stopping the agent monitor when it holds the keyboard's port.
// Their texts and when they are offered follow the system (repairTexts.ts).
import {
  installUsbserDriver,
  monitorStop,
  serialDriverIssue,
  serialRepairGhosts,
  serialRepairNeeded,
} from "../../bridge/commands";
import type { TextKey } from "../../i18n";
import type { ConnectionEnv } from "./env";
import { helperMissing, repairTexts, type RepairTexts } from "./repairTexts";
import { Slice } from "./slice";

/**
 * A note under a repair: one of the page's texts, shown in the language of the moment (it follows a
 * switch while the note is up), or the native side's report as it came.
 */
export type RepairNote = { key: TextKey } | { text: string };

export const noteText = (note: RepairNote, t: (key: TextKey) => string): string =>
  "key" in note ? t(note.key) : note.text;

export interface RepairState {
  driverIssue: boolean;
  driverNote: RepairNote | null;
  repairNeeded: boolean;
  repairRunning: boolean;
  repairNote: RepairNote | null;
  monitorStopping: boolean;
}

/** A question whose failure counts as "no". */
const flag = (ask: () => Promise<boolean>) =>
  ask()
    .then((v) => v === true)
    .catch(() => false);

export class Repairs {
  readonly state = new Slice<RepairState>({
    driverIssue: false,
    driverNote: null,
    repairNeeded: false,
    repairRunning: false,
    repairNote: null,
    monitorStopping: false,
  });
  private question = 0;
  private dialogOpen = false;
  readonly texts: RepairTexts;

  /** `scanAgain` lists the devices again after a repair, a finished driver install or a monitor stop. */
  constructor(
    private readonly env: ConnectionEnv,
    private readonly scanAgain: () => void,
  ) {
    this.texts = repairTexts(env.userAgent);
  }

  /** Why a repair could not run, when the dialog can say more than the toast: the helper is not installed. */
  private failureNote(reason: unknown): RepairNote | null {
    return helperMissing(reason) ? { key: "deviceHelperMissing" } : null;
  }

  /** Asks both questions while the dialog is open; an answer overtaken by a newer question is dropped. */
  readonly askFlags = (open: boolean): void => {
    const question = ++this.question;
    this.dialogOpen = open;
    if (!open) {
      this.state.set({ driverIssue: false, repairNeeded: false });
      return;
    }
    void Promise.all([flag(serialDriverIssue), flag(serialRepairNeeded)]).then(([driverIssue, repairNeeded]) => {
      if (question !== this.question || !this.dialogOpen) return;
      this.state.set({ driverIssue, repairNeeded });
    });
  };

  readonly installDriver = async (): Promise<void> => {
    this.state.set({ driverNote: { key: this.texts.driverRequested } });
    try {
      await installUsbserDriver();
    } catch (reason) {
      this.state.set({ driverNote: this.failureNote(reason) });
      this.env.showToast(this.env.t("driverInstallFailed"), "error");
      return;
    }
    // Where the reply waits for the helper's end, the ports it brought up are there to list now.
    if (this.texts.viaHelper) {
      this.askFlags(this.dialogOpen);
      this.scanAgain();
    }
  };

  readonly repairGhosts = async (): Promise<void> => {
    this.state.set({ repairRunning: true, repairNote: { key: this.texts.repairRequested } });
    try {
      const log: unknown = await serialRepairGhosts();
      this.state.set({ repairNote: { text: typeof log === "string" ? log : String(log ?? "") } });
      this.state.set({ repairNeeded: await flag(serialRepairNeeded) });
      this.scanAgain();
    } catch (reason) {
      this.state.set({ repairNote: this.failureNote(reason) });
      this.env.showToast(this.env.t(this.texts.repairFailed), "error");
    } finally {
      this.state.set({ repairRunning: false });
    }
  };

  readonly stopMonitor = async (): Promise<void> => {
    this.state.set({ monitorStopping: true });
    await monitorStop().catch(() => {});
    this.state.set({ monitorStopping: false });
    this.scanAgain();
  };
}
