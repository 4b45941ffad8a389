// The connection dialog's device list: scans of every transport that lists devices, the automatic
// rescans while the dialog is open, and opening the chosen entry.
import type { LinkChannel } from "../../rpc/transport";
import type { DeviceEntry, Transport, TransportHandle } from "../keyboardLink";
import type { ConnectionEnv } from "./env";
import { isFreeStudio, normalizeEntries } from "./deviceEntries";
import { Slice } from "./slice";
import { NativeError } from "../../bridge/nativeError";

export const RESCAN_EVERY_MS = 2500;
export const RESCAN_FOR_MS = 20000;

/** Takes an open transport into the connect flow; may give the handshake's outcome. */
export type OnTransportCreated = (transport: TransportHandle) => Promise<boolean> | void;

export interface DeviceItem {
  transport: Transport;
  entry: DeviceEntry;
}

export interface DeviceListState {
  items: DeviceItem[];
  selected: string | null;
  /** The entry being opened; at most one at a time. */
  openingId: string | null;
  connectError: string | null;
  scanError: string | null;
  scanning: boolean;
  /** The bootloader rescue panel is showing; it hides the list. */
  rescueActive: boolean;
  /** The channel the list shows. */
  channel: LinkChannel;
}

const EMPTY_SELECTION = {
  selected: null,
  openingId: null,
  connectError: null,
  items: [],
} satisfies Partial<DeviceListState>;

export class DeviceScan {
  readonly state = new Slice<DeviceListState>({
    ...EMPTY_SELECTION,
    scanError: null,
    scanning: false,
    rescueActive: false,
    channel: "serial",
  });
  private transports: readonly Transport[] = [];
  /** The transports a scan is running for, if any. */
  private scanning: readonly Transport[] | null = null;
  /** A fresh list was asked for while that scan ran: its answer may be older than what changed since. */
  private scanAgain = false;

  /** `attemptBegins` is told before a chosen entry's link opens (it closes any other link). */
  constructor(
    private readonly env: ConnectionEnv,
    private readonly attemptBegins: () => void = () => {},
  ) {}

  /**
   * One scan; gives the new list, or null when a scan of the same transports was running (another
   * follows it) or this one failed. A scan overtaken by a switch to other transports (another channel)
   * shows nothing.
   */
  readonly scan = async (): Promise<DeviceEntry[] | null> => {
    const transports = this.transports;
    if (this.scanning === transports) {
      this.scanAgain = true;
      return null;
    }
    this.scanning = transports;
    this.state.set({ scanning: true, scanError: null });
    const current = () => this.transports === transports;
    try {
      const next: DeviceItem[] = [];
      for (const transport of transports) {
        if (!transport.pick_and_connect) continue;
        const entries = normalizeEntries(await transport.pick_and_connect.list());
        for (const entry of entries) if (entry.kind !== "monitor") next.push({ transport, entry });
      }
      if (!current()) return null;
      this.state.set({ items: next });
      return next.map((i) => i.entry);
    } catch (error) {
      if (!current()) return null;
      // A list that fails without a text (a null rejection) still says what happened.
      const message =
        error === null || error === undefined ? this.env.t("deviceScanFailed") : NativeError.from(error).message;
      this.state.set({ scanError: message });
      this.env.showToast(message, "error");
      return null;
    } finally {
      if (this.scanning === transports) {
        this.scanning = null;
        this.state.set({ scanning: false });
        if (this.scanAgain) {
          this.scanAgain = false;
          void this.scan();
        }
      }
    }
  };

  /**
   * Follows the dialog: each opening (and closing) starts from an empty list; while open, it rescans
   * until `found` says a keyboard turned up (for at most 20 s) and whenever the window gains focus.
   * The returned function stops the rescans.
   */
  watchDialog(
    open: boolean,
    transports: readonly Transport[],
    found: (list: DeviceEntry[]) => boolean = (list) => list.some(isFreeStudio),
  ): () => void {
    this.transports = transports;
    this.state.set(EMPTY_SELECTION);
    if (!open) {
      void this.scan();
      return () => {};
    }
    const openedAt = Date.now();
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const round = async () => {
      const list = await this.scan();
      if (stopped || (list && found(list))) return;
      timer = setTimeout(() => {
        if (!stopped && Date.now() - openedAt <= RESCAN_FOR_MS) void round();
      }, RESCAN_EVERY_MS);
    };
    void round();
    const onFocus = () => void this.scan();
    window.addEventListener("focus", onFocus);
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
    };
  }

  /**
   * Opens the chosen entry and hands the open transport on; the handshake runs under the caller.
   * When the handshake fails the selection clears, so choosing the same entry again tries again, and
   * the list is read again: a scan during the handshake saw the port connected, which it no longer is.
   */
  readonly choose = async (item: DeviceItem, onTransportCreated: OnTransportCreated): Promise<void> => {
    if (this.state.get().openingId !== null || !item.transport.pick_and_connect) return;
    const id = item.entry.id;
    this.state.set({ selected: id, openingId: id, connectError: null });
    let handshake: Promise<boolean> | void = undefined;
    try {
      this.attemptBegins();
      const handle = await item.transport.pick_and_connect.connect(item.entry);
      handshake = onTransportCreated(handle);
    } catch (error) {
      this.state.set({ connectError: NativeError.from(error).message, selected: null });
    } finally {
      this.state.set({ openingId: null });
    }
    if (!handshake || (await handshake)) return;
    if (this.state.get().selected === id) this.state.set({ selected: null });
    void this.scan();
  };

  readonly rescan = (): void => {
    this.state.set({ selected: null, items: [] });
    void this.scan();
  };

  readonly setRescueActive = (rescueActive: boolean): void => this.state.set({ rescueActive });

  /** Shows another channel's devices: the list starts over at once (the dialog's watch rescans it). */
  readonly setChannel = (channel: LinkChannel): void =>
    this.state.set({ ...EMPTY_SELECTION, channel, scanError: null });
}
