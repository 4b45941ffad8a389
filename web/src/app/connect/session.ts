// The one keyboard connection of the main window: the connect flow, the lock state, battery readings,
// the firmware hints and reconnection after an unplanned loss.
import { fetchFirmwareManifest } from "../../setup/manifests";
import { isNewerVersion } from "../../setup/versions";
import type { TextKey } from "../../i18n";
import {
  CORE_LOCK_STATE_UNLOCKED,
  type Battery,
  type HandshakeFailure,
  type HandshakeSetters,
  type LockState,
  type RpcConnection,
  type TransportHandle,
} from "../keyboardLink";
import { Reconnector, autoReconnectDisabled, type ReconnectChannel } from "../reconnect";
import type { ConnectionEnv } from "./env";
import { Slice } from "./slice";

export const LOCK_READ_TRIES = 3;
export const LOCK_READ_GAP_MS = 300;
export const BATTERY_FIRST_MS = 3000;
export const BATTERY_EVERY_MS = 60000;
export const LAST_FW_PREFIX = "dv.lastFw.";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** What the user is told when the keyboard's handshake failed. */
const HANDSHAKE_FAILURE_TEXT: Record<HandshakeFailure, TextKey> = {
  "no-answer": "connectFailedNoAnswer",
  "wrong-device": "connectFailedWrongDevice",
  locked: "connectFailedLocked",
};

/** A new object on every change and on every refresh, so that readers of the keyboard run again. */
export interface ConnectionValue {
  conn: RpcConnection | null;
}

export interface SessionState {
  connection: ConnectionValue;
  lockState: LockState;
  /** False from a new connection value until its lock state has been read (or given up on). */
  lockStateKnown: boolean;
  deviceLabel: string | null;
  deviceSerial: string | null;
  firmwareVersion: string | null;
  battery: Battery | null;
  firmwareDialogOpen: boolean;
}

const DISCONNECTED = {
  deviceLabel: null,
  deviceSerial: null,
  firmwareVersion: null,
  battery: null,
  lockState: CORE_LOCK_STATE_UNLOCKED,
  lockStateKnown: true,
} satisfies Partial<SessionState>;

/**
 * Whose link the session holds. `attempt` belongs to the newest connect flow: aborting it ends that
 * handshake and, once the keyboard answered, its connection. A live link is one whose handshake
 * answered; a link that is down keeps the live one lost last, which may yet say that the user ended
 * it outside the page (a loss it says the user chose is no reason to reconnect).
 */
type LinkState =
  | { phase: "down"; attempt: AbortController | null; lost: TransportHandle | null }
  | { phase: "live"; attempt: AbortController; transport: TransportHandle };

export class KeyboardSession {
  readonly state = new Slice<SessionState>({ connection: { conn: null }, firmwareDialogOpen: false, ...DISCONNECTED });

  private link: LinkState = { phase: "down", attempt: null, lost: null };
  /** How many attempts have begun to open a link (see `attemptBegins`). */
  private attemptsBegun = 0;
  private expectedVersion: string | null = null;
  /** Raised by every new connection value; a lock-state read of an older value gives up. */
  private lockGeneration = 0;
  private stopBattery: (() => void) | null = null;
  private hintChecked = "";
  /** Where the last link went: reconnection looks for it on the same channel. */
  private lastLink: NonNullable<TransportHandle["link"]> | null = null;
  private hintQueued = false;
  private readonly reconnector: Reconnector;

  constructor(private readonly env: ConnectionEnv) {
    this.reconnector = new Reconnector({
      enabled: env.native,
      autoDisabled: autoReconnectDisabled(env.userAgent),
      now: () => Date.now(),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      channel: () => this.reconnectChannel(),
      connectFlow: (transport, onSuccess) => this.connectFlow(transport, onSuccess),
      notify: (notice) => this.env.showToast(this.env.t(notice), notice === "reconnected" ? "success" : "info"),
      endedByUser: () => this.link.phase === "down" && this.link.lost?.endedByUser?.() === true,
    });
  }

  private get conn(): RpcConnection | null {
    return this.state.get().connection.conn;
  }

  /** Starts listening to the keyboard's lock-state notices; the returned function stops everything. */
  attach(): () => void {
    const unsubscribe = this.env.link.subscribe("rpc_notification.core.lockStateChanged", (value) =>
      this.state.set({ lockState: Number(value) }),
    );
    if (this.conn) this.startBattery(this.conn);
    return () => {
      unsubscribe();
      this.reconnector.cancel();
      this.stopBattery?.();
      this.stopBattery = null;
      this.lockGeneration++;
    };
  }

  /**
   * A new attempt starts opening a link to a keyboard (the dialog's choice, a reconnection attempt).
   * Opening a link closes the one before it, so a handshake still running there fails, through no
   * fault of the keyboard's: that failure is not reported, the newer attempt's outcome is.
   */
  readonly attemptBegins = (): void => {
    this.attemptsBegun++;
  };

  /**
   * The connect flow on a freshly opened transport; true when the keyboard answered the handshake.
   * It says why the handshake failed only while no newer attempt has begun.
   */
  readonly connectFlow = async (transport: TransportHandle, onSuccess?: () => void): Promise<boolean> => {
    this.link.attempt?.abort();
    const controller = new AbortController();
    this.link = { ...this.link, attempt: controller };
    const begun = this.attemptsBegun;
    const failed = (text: TextKey) => {
      if (this.link.attempt === controller && this.attemptsBegun === begun)
        this.env.showToast(this.env.t(text), "error");
    };
    const onVersion = (version: string) => {
      onSuccess?.();
      const expected = this.expectedVersion;
      this.expectedVersion = null;
      if (expected && version && version !== expected)
        this.env.showToast(this.env.t("firmwareVersionMismatch"), "error");
      if (!version) return;
      fetchFirmwareManifest()
        .then((manifest) => {
          if (isNewerVersion(manifest.version, version)) this.setFirmwareDialogOpen(true);
        })
        .catch(() => {});
    };
    try {
      const connected = await this.env.link.connect(
        transport,
        this.setters,
        controller.signal,
        (reason) => failed(HANDSHAKE_FAILURE_TEXT[reason]),
        onVersion,
      );
      if (connected) {
        this.link = { phase: "live", attempt: this.link.attempt ?? controller, transport };
        if (transport.link) this.lastLink = { ...transport.link };
      }
      return connected;
    } catch (error) {
      console.error("Failed to create RPC connection", error);
      controller.abort("handshake-failed");
      transport.abortController.abort("handshake-failed");
      failed("connectFailed");
      return false;
    }
  };

  readonly disconnect = async (): Promise<void> => {
    const conn = this.conn;
    if (!conn) return;
    this.reconnector.markUserDisconnected();
    try {
      await this.env.link.closeRequests(conn);
    } catch (error) {
      console.error("Failed to close RPC request stream", error);
    }
    this.link.attempt?.abort("User disconnected");
    this.setConnection(null);
  };

  /** Same connection, new value: readers of the keyboard (editor, lock state) run again. */
  readonly refresh = (): void => {
    this.state.set({ connection: { conn: this.conn } });
    this.readLockState();
  };

  /** The firmware update dialog flashed `version`; the next handshake must report it. */
  readonly firmwareUpdated = (version: string): void => {
    this.expectedVersion = version;
    this.setDeviceData({ firmwareVersion: version });
  };

  readonly setFirmwareDialogOpen = (open: boolean): void => this.state.set({ firmwareDialogOpen: open });

  private reconnectChannel(): ReconnectChannel {
    const { serial, bluetooth } = this.env.link.channels;
    const last = this.lastLink;
    const channel =
      last?.channel !== "bluetooth" || !bluetooth ? serial : { ...bluetooth, lastId: async () => last.id };
    return {
      ...channel,
      open: (entry) => {
        this.attemptBegins();
        return channel.open(entry);
      },
    };
  }

  /** A language change starts a pending reconnection cycle afresh, with its texts in the new language. */
  readonly languageChanged = (): void => this.reconnector.evaluate(this.conn !== null);

  private readonly setters: HandshakeSetters = {
    setConnection: (conn) => this.setConnection(conn),
    setDeviceName: (deviceLabel) => this.setDeviceData({ deviceLabel }),
    setSerialNumber: (deviceSerial) => this.setDeviceData({ deviceSerial }),
    setFirmwareVersion: (firmwareVersion) => this.setDeviceData({ firmwareVersion }),
    setBattery: (battery) => this.state.set({ battery }),
  };

  private setConnection(next: RpcConnection | null): void {
    const changed = next !== this.conn;
    this.state.set({ connection: { conn: next } });
    if (changed) {
      if (!next) {
        const lost = this.link.phase === "live" ? this.link.transport : null;
        this.link = { phase: "down", attempt: this.link.attempt, lost };
        this.env.onConnectionCleared();
        this.setDeviceData(DISCONNECTED);
      }
      this.startBattery(next);
    }
    this.readLockState();
    if (changed) this.reconnector.evaluate(next !== null);
  }

  /** Lock state: read after every new connection value, up to three tries. */
  private readLockState(): void {
    const generation = ++this.lockGeneration;
    const conn = this.conn;
    if (!conn) return;
    const stale = () => generation !== this.lockGeneration;
    this.state.set({ lockStateKnown: false });
    void (async () => {
      for (let attempt = 1; attempt <= LOCK_READ_TRIES; attempt++) {
        try {
          const lockState = await this.env.link.getLockState(conn);
          if (stale()) return;
          this.state.set({ lockState: lockState ?? CORE_LOCK_STATE_UNLOCKED, lockStateKnown: true });
          return;
        } catch {
          if (stale()) return;
          if (attempt < LOCK_READ_TRIES) await sleep(LOCK_READ_GAP_MS);
          if (stale()) return;
        }
      }
      console.warn("Failed to read lock state, assuming unlocked");
      this.state.set({ lockState: CORE_LOCK_STATE_UNLOCKED, lockStateKnown: true });
    })();
  }

  /** Battery: first reading after 3 s, then every minute, for as long as this connection lasts. */
  private startBattery(conn: RpcConnection | null): void {
    this.stopBattery?.();
    this.stopBattery = null;
    if (!conn) return;
    let stale = false;
    const read = () =>
      this.env.link
        .getDeviceInfo(conn)
        .then((info) => {
          if (!stale && info)
            this.state.set({ battery: { level: info.batteryLevel ?? 0, valid: info.batteryValid ?? false } });
        })
        .catch(() => {});
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void read();
      interval = setInterval(() => void read(), BATTERY_EVERY_MS);
    }, BATTERY_FIRST_MS);
    this.stopBattery = () => {
      stale = true;
      clearTimeout(first);
      if (interval) clearInterval(interval);
    };
  }

  private setDeviceData(patch: Partial<SessionState>): void {
    this.state.set(patch);
    // The handshake sets name, serial and version one after the other: judge them together.
    if (this.hintQueued) return;
    this.hintQueued = true;
    queueMicrotask(() => {
      this.hintQueued = false;
      this.checkFirmwareHint();
    });
  }

  /** A known keyboard that reports another firmware version is asked to restart once. */
  private checkFirmwareHint(): void {
    const { firmwareVersion, deviceSerial, deviceLabel } = this.state.get();
    const seen = JSON.stringify([firmwareVersion, deviceSerial, deviceLabel]);
    if (seen === this.hintChecked) return;
    this.hintChecked = seen;
    const who = deviceSerial || deviceLabel;
    if (!firmwareVersion || !who) return;
    const key = LAST_FW_PREFIX + who;
    let stored: string | null;
    try {
      stored = window.localStorage.getItem(key);
    } catch {
      return;
    }
    if (stored === firmwareVersion) return;
    try {
      window.localStorage.setItem(key, firmwareVersion);
    } catch {
      // The hint may then show again next time; nothing else depends on it.
    }
    if (stored !== null) this.env.showToast(this.env.t("firmwareUpdatedRestartHint"), "info", { sticky: true });
  }
}
