// The main window's record of the monitor and the capsule, and every operation that changes it.
import {
  floatingGetConfig,
  floatingIsOpen,
  floatingResetPosition,
  floatingSetConfig,
  floatingToggle,
  type FloatingConfig,
} from "../../bridge/commands/floating";
import {
  monitorSetMode,
  monitorStart,
  monitorStatus,
  type MonitorMapping,
  type MonitorStatus,
} from "../../bridge/commands/monitor";
import { Slice } from "../../app/connect/slice";
import type { Translate } from "../../i18n";
import { asHarnessMode, harnessLabel, type HarnessMode } from "../harness";
import { DEFAULT_FLOATING_CONFIG, pushHarnessMapping, type MonitorControls } from "./monitorControls";
import { NativeError } from "../../bridge/nativeError";

/** The layer map's failure prefix reads the same in both languages. */
const MAPPING_FAILED = "层映射写入失败：";

export type MonitorSessionState = Pick<
  MonitorControls,
  | "monitorState"
  | "monitorMode"
  | "monitorBusyAction"
  | "monitorProgress"
  | "floatingOpen"
  | "floatingBusy"
  | "floatingReady"
  | "floatingConfig"
>;

export interface MonitorSessionEnv {
  /** The page runs inside the desktop program; otherwise nothing here calls the native side. */
  readonly supported: boolean;
  /** The latest render's texts and toasts, and the harness the monitor shows. */
  current(): {
    t: Translate;
    showToast: (message: string, kind: "success" | "error") => void;
    liveHarness: string;
  };
}

export class MonitorSession {
  readonly state = new Slice<MonitorSessionState>({
    monitorState: "off",
    monitorMode: "codex",
    monitorBusyAction: null,
    monitorProgress: null,
    floatingOpen: false,
    floatingBusy: false,
    floatingReady: false,
    floatingConfig: DEFAULT_FLOATING_CONFIG,
  });

  /** False once the window's controls are gone: late replies change nothing and toast nothing. */
  private alive = true;
  private lastMap: MonitorMapping | null = null;
  private switching = false;
  /** Raised by every harness switch; a start-up read that a switch overtook is void. */
  private switches = 0;
  private floatingBusy = false;
  private floatingReady = false;
  // Floating settings reach the native side one at a time, in the order the user made them.
  private floatingQueue: Promise<unknown> = Promise.resolve();
  private configRevision = 0;

  constructor(private readonly env: MonitorSessionEnv) {}

  /** Reads the monitor's and the capsule's state; the returned function ends the session's life. */
  attach(): () => void {
    this.alive = true;
    const run = { cancelled: false };
    if (this.env.supported) {
      void this.readStatus(run);
      this.readFloating(run);
    }
    return () => {
      run.cancelled = true;
      this.alive = false;
    };
  }

  /** The "monitor_progress" payload of the running switch. */
  readonly progressed = (payload: unknown): void => {
    this.state.set({ monitorProgress: typeof payload === "string" ? payload : null });
  };

  readonly floatingClosed = (): void => this.state.set({ floatingOpen: false });

  /** Sends the last layer map again (the monitor started or follows another harness). */
  readonly resendMap = (): void => {
    if (this.lastMap) pushHarnessMapping(this.lastMap).catch(() => {});
  };

  readonly selectHarness = async (mode: HarnessMode): Promise<void> => {
    if (!this.env.supported || this.switching) return;
    this.switching = true;
    this.switches += 1;
    const { monitorState: state, monitorMode: current } = this.state.get();
    const { t, liveHarness } = this.env.current();
    this.state.set({ monitorState: "busy", monitorBusyAction: "start", monitorProgress: null });
    try {
      if (state === "on" && mode === current) {
        if (mode === "auto") {
          // Picking "auto" again pins the harness it follows.
          const target = liveHarness || "codex";
          await monitorSetMode(target);
          this.toast(`${t("monitorSwitchHint")} ${harnessLabel(target)}`, "success");
        } else {
          this.state.set({ monitorBusyAction: "stop" });
          await monitorSetMode("off");
        }
      } else {
        await monitorSetMode(mode);
        this.toast(
          mode === "auto" ? t("monitorSwitchAutoHint") : `${t("monitorSwitchHint")} ${harnessLabel(mode)}`,
          "success",
        );
        if (mode === "auto") this.resendMap();
      }
    } catch (error) {
      this.toast(NativeError.from(error).message, "error");
      this.state.set({ monitorProgress: null });
    }
    await this.rereadStatus();
    this.switching = false;
  };

  /** After a start or a stop: what the native side now reports, whatever the call answered. */
  private async rereadStatus(): Promise<void> {
    try {
      const status = await monitorStatus();
      if (this.alive) this.adoptStatus(status);
    } catch {
      if (this.alive) this.state.set({ monitorState: "off" });
    }
    if (this.alive) this.state.set({ monitorProgress: null, monitorBusyAction: null });
  }

  /** Starts the monitor (a view's own start button), then reads its state again, as after a switch. */
  readonly startMonitor = async (): Promise<void> => {
    if (!this.env.supported || this.switching) return;
    this.switching = true;
    this.switches += 1;
    this.state.set({ monitorState: "busy", monitorBusyAction: "start", monitorProgress: null });
    try {
      await monitorStart();
    } finally {
      await this.rereadStatus();
      this.switching = false;
    }
  };

  readonly updateFloatingConfig = (patch: Partial<FloatingConfig>): void => {
    if (!this.env.supported || !this.floatingReady) return;
    const next: FloatingConfig = { ...this.state.get().floatingConfig, ...patch, x: null, y: null };
    const revision = ++this.configRevision;
    this.state.set({ floatingConfig: next });
    this.enqueueFloating(() => floatingSetConfig(next)).then(
      (stored) => {
        // A later change is on its way; its reply will hold this one too.
        if (this.alive && revision === this.configRevision && stored)
          this.state.set({ floatingConfig: { ...DEFAULT_FLOATING_CONFIG, ...stored } });
      },
      (error) =>
        this.toast(`${this.env.current().t("floatingWindowFailed")} ${NativeError.from(error).message}`, "error"),
    );
  };

  readonly toggleFloating = async (open: boolean): Promise<void> => {
    if (!this.env.supported || this.floatingBusy || !this.floatingReady) return;
    this.floatingBusy = true;
    this.state.set({ floatingBusy: true });
    try {
      // The settings as they stand when the queue reaches the toggle.
      const opened = await this.enqueueFloating(() =>
        floatingToggle(open, { ...this.state.get().floatingConfig, x: null, y: null }),
      );
      if (this.alive) this.state.set({ floatingOpen: opened === true });
      this.toast(this.env.current().t(opened === true ? "floatingWindowOpened" : "floatingWindowClosed"), "success");
    } catch (error) {
      this.toast(`${this.env.current().t("floatingWindowFailed")} ${NativeError.from(error).message}`, "error");
    }
    this.floatingBusy = false;
    if (this.alive) this.state.set({ floatingBusy: false });
  };

  readonly resetFloatingPosition = async (): Promise<void> => {
    if (!this.env.supported) return;
    await floatingResetPosition();
  };

  readonly updateHarnessMapping = (map: MonitorMapping): void => {
    if (Object.keys(map).length === 0) return;
    this.lastMap = map;
    pushHarnessMapping(map).catch((error) =>
      this.toast(`${MAPPING_FAILED}${NativeError.from(error).message}`, "error"),
    );
  };

  /** Start-up: the status, and when the monitor runs, a start that makes sure it runs current files. */
  private async readStatus(run: { cancelled: boolean }): Promise<void> {
    const before = this.switches;
    try {
      let status = await monitorStatus();
      if (status.running) status = await monitorStart();
      if (!run.cancelled && this.switches === before) this.adoptStatus(status);
    } catch (error) {
      if (run.cancelled || this.switches !== before) return;
      this.state.set({ monitorState: "off" });
      this.toast(NativeError.from(error).message, "error");
    }
  }

  /**
   * The capsule's state, once. The floating controls wait for the settings read, so that a toggle
   * never writes the defaults over the stored settings.
   */
  private readFloating(run: { cancelled: boolean }): void {
    floatingIsOpen().then(
      (open) => !run.cancelled && this.state.set({ floatingOpen: open === true }),
      () => {},
    );
    floatingGetConfig()
      .then(
        (stored) => {
          if (!run.cancelled && stored) this.state.set({ floatingConfig: { ...DEFAULT_FLOATING_CONFIG, ...stored } });
        },
        () => {},
      )
      .finally(() => {
        if (run.cancelled) return;
        this.floatingReady = true;
        this.state.set({ floatingReady: true });
      });
  }

  private adoptStatus(status: MonitorStatus): void {
    this.state.set({ monitorState: status.running ? "on" : "off", monitorMode: asHarnessMode(status.mode) });
  }

  private enqueueFloating<T>(call: () => Promise<T>): Promise<T> {
    const next = this.floatingQueue.then(call, call);
    this.floatingQueue = next.catch(() => {});
    return next;
  }

  private toast(message: string, kind: "success" | "error"): void {
    if (this.alive) this.env.current().showToast(message, kind);
  }
}
