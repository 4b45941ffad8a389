// The desktop observers of DeepSeek and Trae as the sidebar drives them: their statuses, one action
// at a time per observer, each confirmed first and reported in a toast.
import {
  deepseekObserverCreateShortcut,
  deepseekObserverInstall,
  deepseekObserverLaunchMonitored,
  deepseekObserverRemoveShortcut,
  deepseekObserverStatus,
  deepseekObserverUninstall,
  traeObserverCreateShortcut,
  traeObserverRemoveShortcut,
  traeObserverStart,
  traeObserverStatus,
  traeObserverUninstall,
  type DeepSeekObserverStatus,
  type TraeObserverStatus,
} from "../../bridge/commands/observers";
import { NativeError } from "../../bridge/nativeError";
import { Slice } from "../../app/connect/slice";
import type { ShowToastOptions, ToastKind } from "../../app/ui/Toasts";
import type { TextKey, Translate } from "../../i18n";
import { pageDialogs } from "./pageDialogs";

export const TRAE_POLL_MS = 8000;

export type ObserverId = "deepseek" | "trae";

export interface ObserverSlot<S> {
  status?: S;
  /** Set while the status has never been read successfully and its read failed. */
  readError?: string;
  busy: boolean;
}

export interface ObserverState {
  deepseek: ObserverSlot<DeepSeekObserverStatus>;
  trae: ObserverSlot<TraeObserverStatus>;
}

export interface ObserverSessionEnv {
  /** The latest render's texts and toasts, and what closes an observer's menu after a success. */
  current(): {
    t: Translate;
    showToast: (message: string, kind?: ToastKind, options?: ShowToastOptions) => void;
    onDone: (observer: ObserverId) => void;
  };
}

const DEEPSEEK_TEXTS = {
  install: { confirm: "deepseekObserverInstallConfirm", done: "deepseekObserverInstalled", sticky: true },
  update: { confirm: "deepseekObserverUpdateConfirm", done: "deepseekObserverUpdated", sticky: true },
  remove: { confirm: "deepseekObserverRemoveConfirm", done: "deepseekObserverRemoved", sticky: false },
} as const satisfies Record<string, { confirm: TextKey; done: TextKey; sticky: boolean }>;

/** Each observer's shortcut: its commands, its questions and its reports. */
const SHORTCUTS = {
  deepseek: {
    create: deepseekObserverCreateShortcut,
    remove: deepseekObserverRemoveShortcut,
    createConfirm: "deepseekObserverShortcutCreateConfirm",
    removeConfirm: "deepseekObserverShortcutRemoveConfirm",
    created: "deepseekObserverShortcutCreated",
    removed: "deepseekObserverShortcutRemoved",
    failed: "deepseekObserverShortcutFailed",
  },
  trae: {
    create: traeObserverCreateShortcut,
    remove: traeObserverRemoveShortcut,
    createConfirm: "traeObserverShortcutCreateConfirm",
    removeConfirm: "traeObserverShortcutRemoveConfirm",
    created: "traeObserverShortcutCreated",
    removed: "traeObserverShortcutRemoved",
    failed: "traeObserverShortcutFailed",
  },
} as const satisfies {
  [O in ObserverId]: Record<"create" | "remove", () => Promise<StatusOf<O>>> &
    Record<"createConfirm" | "removeConfirm" | "created" | "removed" | "failed", TextKey>;
};

/** A path the user typed: null when cancelled or blank. */
function askPath(label: string): string | null {
  const answer = pageDialogs.prompt(label);
  return answer === null || !answer.trim() ? null : answer.trim();
}

export class ObserverSession {
  readonly state = new Slice<ObserverState>({ deepseek: { busy: false }, trae: { busy: false } });

  /** False once the sidebar is gone: late replies change nothing and toast nothing. */
  private alive = false;
  private supported = false;
  /** Stops the Trae status poll that runs; null while none runs. */
  private stopTraePoll: (() => void) | null = null;

  constructor(private readonly env: ObserverSessionEnv) {}

  /**
   * Reads both statuses once (`supported`: inside the desktop program); a failure leaves the status
   * absent and says nothing, except to the enable row. The returned function ends the session's life.
   */
  attach(supported: boolean): () => void {
    this.alive = true;
    this.supported = supported;
    if (supported) {
      deepseekObserverStatus().then(
        (status) => this.adopt("deepseek", status),
        (error) => this.readFailed("deepseek", error),
      );
      traeObserverStatus().then(
        (status) => this.adopt("trae", status),
        (error) => this.readFailed("trae", error),
      );
    }
    this.followTraePoll();
    return () => {
      this.alive = false;
      this.followTraePoll();
    };
  }

  readonly deepseekInstall = async (kind: "install" | "update" | "remove"): Promise<void> => {
    const { t } = this.env.current();
    const { status, busy } = this.state.get().deepseek;
    if (busy || !status?.supported) return;
    const path = status.cliPath ?? askPath(t("deepseekObserverCliLabel"));
    if (path === null) return;
    const texts = DEEPSEEK_TEXTS[kind];
    if (!pageDialogs.confirm(t(texts.confirm))) return;
    const shortcut = kind === "install" && pageDialogs.confirm(t("deepseekObserverShortcutConfirm"));
    this.setBusy("deepseek", true);
    const call = () => (kind === "remove" ? deepseekObserverUninstall(path) : deepseekObserverInstall(path));
    const ok = await this.run("deepseek", call, texts.done, "deepseekObserverFailed", texts.sticky);
    if (ok && shortcut) await this.createShortcut("deepseek");
    this.setBusy("deepseek", false);
  };

  readonly deepseekShortcut = (create: boolean): Promise<void> => this.shortcut("deepseek", create);

  readonly deepseekLaunch = (): Promise<void> =>
    this.simple(
      "deepseek",
      "deepseekObserverLaunchConfirm",
      deepseekObserverLaunchMonitored,
      "deepseekObserverLaunched",
      "deepseekObserverLaunchFailed",
    );

  readonly traeStartOrRemove = async (start: boolean): Promise<void> => {
    const { t } = this.env.current();
    const { status, busy } = this.state.get().trae;
    if (busy || !status || (start && !status.supported)) return;
    let path: string | null = null;
    if (start) {
      path = status.exePath ?? askPath(t("traeObserverExeLabel"));
      if (path === null) return;
    }
    if (!pageDialogs.confirm(t(start ? "traeObserverStartConfirm" : "traeObserverRemoveConfirm"))) return;
    const shortcut = start && !status.shortcutInstalled && pageDialogs.confirm(t("traeObserverShortcutConfirm"));
    this.setBusy("trae", true);
    const call = () => (start ? traeObserverStart(path) : traeObserverUninstall());
    const ok = await this.run(
      "trae",
      call,
      start ? "traeObserverStarted" : "traeObserverRemoved",
      "traeObserverFailed",
    );
    if (!ok)
      await traeObserverStatus().then(
        (read) => this.adopt("trae", read),
        () => {},
      );
    else if (shortcut) await this.createShortcut("trae");
    this.setBusy("trae", false);
  };

  readonly traeShortcut = (create: boolean): Promise<void> => this.shortcut("trae", create);

  private shortcut(observer: ObserverId, create: boolean): Promise<void> {
    const s = SHORTCUTS[observer];
    return create
      ? this.simple(observer, s.createConfirm, s.create, s.created, s.failed)
      : this.simple(observer, s.removeConfirm, s.remove, s.removed, s.failed);
  }

  /** The shortcut an install or a start was asked to create as well; the caller holds the busy flag. */
  private createShortcut(observer: ObserverId): Promise<boolean> {
    const s = SHORTCUTS[observer];
    return this.run(observer, s.create, s.created, s.failed);
  }

  /** An action of an installed observer: confirm, run, report. */
  private async simple<O extends ObserverId>(
    observer: O,
    confirm: TextKey,
    call: () => Promise<StatusOf<O>>,
    doneText: TextKey,
    failPrefix: TextKey,
  ): Promise<void> {
    const { status, busy } = this.state.get()[observer];
    if (busy || !status?.installed) return;
    if (!pageDialogs.confirm(this.env.current().t(confirm))) return;
    this.setBusy(observer, true);
    await this.run(observer, call, doneText, failPrefix);
    this.setBusy(observer, false);
  }

  /** Runs one confirmed action of an observer; the caller holds its busy flag and has checked the guards. */
  private async run<O extends ObserverId>(
    observer: O,
    call: () => Promise<StatusOf<O>>,
    doneText: TextKey,
    failPrefix: TextKey,
    sticky = false,
  ): Promise<boolean> {
    try {
      this.adopt(observer, await call());
      this.env.current().onDone(observer);
      this.toast(this.env.current().t(doneText), "success", sticky);
      return true;
    } catch (error) {
      this.toast(`${this.env.current().t(failPrefix)} ${NativeError.from(error).message}`, "error", true);
      return false;
    }
  }

  private adopt<O extends ObserverId>(observer: O, status: StatusOf<O>): void {
    if (this.alive) this.patch(observer, { status, readError: undefined });
  }

  private readFailed(observer: ObserverId, error: unknown): void {
    if (this.alive && !this.state.get()[observer].status)
      this.patch(observer, { readError: NativeError.from(error).message });
  }

  private setBusy(observer: ObserverId, busy: boolean): void {
    if (this.alive) this.patch(observer, { busy });
  }

  private patch(observer: ObserverId, patch: Partial<ObserverSlot<DeepSeekObserverStatus | TraeObserverStatus>>): void {
    this.state.set({ [observer]: { ...this.state.get()[observer], ...patch } } as Partial<ObserverState>);
    this.followTraePoll();
  }

  /**
   * Trae's status is read again every 8 s while its observer is installed and none of its actions
   * runs; the count starts afresh each time that begins.
   */
  private followTraePoll(): void {
    const { status, busy } = this.state.get().trae;
    const wanted = this.alive && this.supported && status?.installed === true && !busy;
    if (wanted === (this.stopTraePoll !== null)) return;
    if (!wanted) {
      this.stopTraePoll?.();
      this.stopTraePoll = null;
      return;
    }
    let stopped = false;
    let timer: ReturnType<typeof setTimeout>;
    const poll = () => {
      timer = setTimeout(() => {
        traeObserverStatus()
          .then(
            (read) => !stopped && !this.state.get().trae.busy && this.adopt("trae", read),
            () => {},
          )
          .finally(() => !stopped && poll());
      }, TRAE_POLL_MS);
    };
    this.stopTraePoll = () => {
      stopped = true;
      clearTimeout(timer);
    };
    poll();
  }

  private toast(message: string, kind: "success" | "error", sticky = false): void {
    if (this.alive) this.env.current().showToast(message, kind, { sticky });
  }
}

type StatusOf<O extends ObserverId> = NonNullable<ObserverState[O]["status"]>;
