// What the connection dialog offers when no keyboard port shows up: the USB driver install, the port
// repair, and stopping the agent monitor when it holds the keyboard's port.
import {
  installUsbserDriver,
  monitorStop,
  serialDriverIssue,
  serialRepairGhosts,
  serialRepairNeeded,
} from "../../bridge/commands";
import type { ConnectionEnv } from "./env";
import { Slice } from "./slice";

export interface RepairState {
  driverIssue: boolean;
  driverNote: string | null;
  repairNeeded: boolean;
  repairRunning: boolean;
  repairNote: string | null;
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

  /** `scanAgain` lists the devices again after a repair or a monitor stop. */
  constructor(
    private readonly env: ConnectionEnv,
    private readonly scanAgain: () => void,
  ) {}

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
    this.state.set({ driverNote: this.env.t("driverInstallRequested") });
    try {
      await installUsbserDriver();
    } catch {
      this.state.set({ driverNote: null });
      this.env.showToast(this.env.t("driverInstallFailed"), "error");
    }
  };

  readonly repairGhosts = async (): Promise<void> => {
    this.state.set({ repairRunning: true, repairNote: this.env.t("comRepairRequested") });
    try {
      const log: unknown = await serialRepairGhosts();
      this.state.set({ repairNote: typeof log === "string" ? log : String(log ?? "") });
      this.state.set({ repairNeeded: await flag(serialRepairNeeded) });
      this.scanAgain();
    } catch {
      this.state.set({ repairNote: null });
      this.env.showToast(this.env.t("comRepairFailed"), "error");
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
