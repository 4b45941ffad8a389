import type { DeviceEntry, TransportHandle } from "./keyboardLink";

export const RECONNECT_INTERVAL_MS = 2000;
export const RECONNECT_WINDOW_MS = 60000;
export const FIRST_RECONNECT_DELAY_MS = 1500;

export function autoReconnectDisabled(userAgent: string): boolean {
  return /mac/i.test(userAgent);
}

const usable = (e: DeviceEntry) => !e.busyReason && !e.connected;

/**
 * The port to try: the first free keyboard configuration port, else the last port we connected to, but
 * only while the current list still shows it free. A port name outside the list may by now belong to
 * another device, and keyboard bytes must not go there.
 */
export function pickReconnectCandidate(list: DeviceEntry[], lastPort: string | null): string | null {
  const studio = list.find((e) => e.kind === "studio" && usable(e));
  if (studio) return studio.id;
  if (lastPort && list.some((e) => e.id === lastPort && e.kind !== "monitor" && usable(e))) return lastPort;
  return null;
}

export type ReconnectNotice = "reconnecting" | "reconnected" | "reconnectPaused" | "reconnectManual";

/** Where a lost link is looked for again: the channel it came over. */
export interface ReconnectChannel {
  listDevices: () => Promise<DeviceEntry[]>;
  /** The device this channel connected to last, or null. */
  lastId: () => Promise<string | null>;
  open: (entry: { id: string; label: string }) => Promise<TransportHandle>;
  /** The label of a transport a reconnection opens. */
  label: string;
}

export interface ReconnectDeps {
  /** Inside the application shell; a plain browser never reconnects on its own. */
  enabled: boolean;
  autoDisabled: boolean;
  now: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  /** The channel of the link that was lost. */
  channel: () => ReconnectChannel;
  connectFlow: (transport: TransportHandle, onSuccess: () => void) => Promise<boolean>;
  notify: (notice: ReconnectNotice) => void;
  /**
   * Whether the lost link was the user's choice (the tray's "disconnect"). The word can come after
   * the loss itself (a send refused first): asked at the loss, before each try and before it opens a link.
   */
  endedByUser: () => boolean;
}

interface Cycle {
  cancelled: boolean;
  deadline: number;
  announced: boolean;
  timer: unknown;
}

/** Reconnects after an unplanned loss of the link: a few tries spread over one minute. */
export class Reconnector {
  private userDisconnected = false;
  private hadConnection = false;
  private cycle: Cycle | null = null;

  constructor(private readonly deps: ReconnectDeps) {}

  /** The user ended the link; no reconnection until the next connection. */
  markUserDisconnected(): void {
    this.userDisconnected = true;
  }

  /** Called whenever the connection itself changes, and again when the language changes. */
  evaluate(connected: boolean): void {
    if (!this.deps.enabled) return;
    this.cancel();
    if (connected) {
      this.userDisconnected = false;
      this.hadConnection = true;
      return;
    }
    if (this.userDisconnected || !this.hadConnection || this.deps.endedByUser()) return;
    if (this.deps.autoDisabled) {
      this.deps.notify("reconnectManual");
      return;
    }
    const cycle: Cycle = {
      cancelled: false,
      deadline: this.deps.now() + RECONNECT_WINDOW_MS,
      announced: false,
      timer: null,
    };
    this.cycle = cycle;
    this.schedule(cycle, FIRST_RECONNECT_DELAY_MS);
  }

  cancel(): void {
    if (!this.cycle) return;
    this.cycle.cancelled = true;
    if (this.cycle.timer !== null) this.deps.clearTimer(this.cycle.timer);
    this.cycle = null;
  }

  private schedule(cycle: Cycle, ms: number): void {
    cycle.timer = this.deps.setTimer(() => {
      cycle.timer = null;
      void this.attempt(cycle);
    }, ms);
  }

  private async candidate(channel: ReconnectChannel): Promise<string | null> {
    let list: DeviceEntry[];
    try {
      list = await channel.listDevices();
    } catch {
      return null;
    }
    if (!Array.isArray(list)) return null;
    const studio = pickReconnectCandidate(list, null);
    if (studio) return studio;
    let last: string | null = null;
    try {
      last = await channel.lastId();
    } catch {
      last = null;
    }
    return pickReconnectCandidate(list, last);
  }

  /** Whether the lost link has turned out to be the user's choice; the cycle then ends unseen. */
  private endedByUser(cycle: Cycle): boolean {
    if (!this.deps.endedByUser()) return false;
    this.userDisconnected = true;
    if (this.cycle === cycle) this.cancel();
    return true;
  }

  private async attempt(cycle: Cycle): Promise<void> {
    if (this.endedByUser(cycle)) return;
    let connected = false;
    try {
      const channel = this.deps.channel();
      const id = await this.candidate(channel);
      if (cycle.cancelled || this.endedByUser(cycle)) return;
      if (id) {
        const transport = await channel.open({ id, label: channel.label });
        if (cycle.cancelled) {
          transport.abortController.abort("reconnect-cancelled");
          return;
        }
        connected = await this.deps.connectFlow(transport, () => this.deps.notify("reconnected"));
      }
    } catch {
      connected = false;
    }
    if (connected || cycle.cancelled) return;
    if (this.deps.now() >= cycle.deadline) {
      this.deps.notify("reconnectPaused");
      if (this.cycle === cycle) this.cycle = null;
      return;
    }
    if (!cycle.announced) {
      cycle.announced = true;
      this.deps.notify("reconnecting");
    }
    this.schedule(cycle, RECONNECT_INTERVAL_MS);
  }
}
