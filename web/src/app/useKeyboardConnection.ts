import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { bridge } from "../bridge";
import { useI18n } from "../i18n";
import { fetchFirmwareManifest, isNewerVersion } from "../setup";
import { useToast } from "./ui/Toasts";
import type { ConnectionValue } from "./contexts";
import {
  CORE_LOCK_STATE_UNLOCKED,
  type Battery,
  type KeyboardLink,
  type LockState,
  type RpcConnection,
  type TransportHandle,
} from "./keyboardLink";
import { Reconnector, autoReconnectDisabled } from "./reconnect";

export const LOCK_READ_TRIES = 3;
export const LOCK_READ_GAP_MS = 300;
export const BATTERY_FIRST_MS = 3000;
export const BATTERY_EVERY_MS = 60000;
export const LAST_FW_PREFIX = "dv.lastFw.";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export interface KeyboardConnection {
  connection: ConnectionValue;
  lockState: LockState;
  lockStateKnown: boolean;
  deviceLabel: string | null;
  deviceSerial: string | null;
  firmwareVersion: string | null;
  battery: Battery | null;
  firmwareDialogOpen: boolean;
  setFirmwareDialogOpen: (open: boolean) => void;
  onTransportCreated: (transport: TransportHandle, onSuccess?: () => void) => Promise<boolean>;
  onDisconnect: () => Promise<void>;
  /** The firmware update dialog flashed `version`; the next handshake must report it. */
  onFirmwareUpdated: (version: string) => void;
  /** Same connection, new value: readers of the keyboard (editor, lock state) run again. */
  refreshConnection: () => void;
}

/** The one keyboard connection of the main window, with its lock state, device data and reconnection. */
export function useKeyboardConnection(link: KeyboardLink, onConnectionCleared: () => void): KeyboardConnection {
  const { t, lang } = useI18n();
  const { showToast } = useToast();

  const [connection, setConnectionValue] = useState<ConnectionValue>({ conn: null });
  const [lockState, setLockState] = useState<LockState>(CORE_LOCK_STATE_UNLOCKED);
  const [lockStateKnown, setLockStateKnown] = useState(true);
  const [deviceLabel, setDeviceLabel] = useState<string | null>(null);
  const [deviceSerial, setDeviceSerial] = useState<string | null>(null);
  const [firmwareVersion, setFirmwareVersion] = useState<string | null>(null);
  const [battery, setBattery] = useState<Battery | null>(null);
  const [firmwareDialogOpen, setFirmwareDialogOpen] = useState(false);

  const currentAttempt = useRef<AbortController | null>(null);
  const connectionController = useRef(new AbortController());
  const expectedVersion = useRef<string | null>(null);
  const tRef = useRef(t);
  tRef.current = t;
  const showToastRef = useRef(showToast);
  showToastRef.current = showToast;

  const conn = connection.conn;
  const setConnection = useCallback((next: RpcConnection | null) => setConnectionValue({ conn: next }), []);
  const refreshConnection = useCallback(() => setConnectionValue((v) => ({ conn: v.conn })), []);

  const onTransportCreated = useCallback(
    async (transport: TransportHandle, onSuccess?: () => void): Promise<boolean> => {
      currentAttempt.current?.abort();
      const controller = new AbortController();
      currentAttempt.current = controller;
      connectionController.current = controller;
      const onVersion = (version: string) => {
        onSuccess?.();
        const expected = expectedVersion.current;
        expectedVersion.current = null;
        if (expected && version && version !== expected) showToast(tRef.current("firmwareVersionMismatch"), "error");
        if (!version) return;
        fetchFirmwareManifest()
          .then((manifest) => {
            if (isNewerVersion(manifest.version, version)) setFirmwareDialogOpen(true);
          })
          .catch(() => {});
      };
      try {
        return await link.connect(
          transport,
          {
            setConnection,
            setDeviceName: setDeviceLabel,
            setSerialNumber: setDeviceSerial,
            setFirmwareVersion,
            setBattery,
          },
          controller.signal,
          () => showToast(tRef.current("connectFailed"), "error"),
          onVersion,
        );
      } catch (error) {
        console.error("Failed to create RPC connection", error);
        controller.abort("handshake-failed");
        transport.abortController.abort("handshake-failed");
        showToast(tRef.current("connectFailed"), "error");
        return false;
      }
    },
    [link, setConnection, showToast],
  );

  const onTransportCreatedRef = useRef(onTransportCreated);
  onTransportCreatedRef.current = onTransportCreated;

  // Reconnection after an unplanned loss; rebuilt only with the link.
  const reconnector = useMemo(
    () =>
      new Reconnector({
        enabled: bridge().native,
        autoDisabled: autoReconnectDisabled(typeof navigator === "undefined" ? "" : navigator.userAgent),
        now: () => Date.now(),
        setTimer: (fn, ms) => setTimeout(fn, ms),
        clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
        listDevices: link.listDevices,
        lastPort: link.lastPort,
        open: link.openSerial,
        connectFlow: (transport, onSuccess) => onTransportCreatedRef.current(transport, onSuccess),
        notify: (notice) => showToastRef.current(tRef.current(notice), notice === "reconnected" ? "success" : "info"),
      }),
    [link],
  );

  const onDisconnect = useCallback(async () => {
    if (!conn) return;
    reconnector.markUserDisconnected();
    try {
      await link.closeRequests(conn);
    } catch (error) {
      console.error("Failed to close RPC request stream", error);
    }
    connectionController.current.abort("User disconnected");
    connectionController.current = new AbortController();
    setConnection(null);
  }, [conn, link, reconnector, setConnection]);

  // The connection became none: clear everything that described the keyboard.
  const clearedRef = useRef(onConnectionCleared);
  clearedRef.current = onConnectionCleared;
  useEffect(() => {
    if (conn) return;
    clearedRef.current();
    setDeviceLabel(null);
    setDeviceSerial(null);
    setFirmwareVersion(null);
    setBattery(null);
    setLockState(CORE_LOCK_STATE_UNLOCKED);
    setLockStateKnown(true);
  }, [conn]);

  // Lock state: notifications, and a read after every change of the connection value.
  useEffect(() => link.subscribe("rpc_notification.core.lockStateChanged", (value) => setLockState(Number(value))), [link]);
  useEffect(() => {
    const current = connection.conn;
    if (!current) return;
    let stale = false;
    setLockStateKnown(false);
    void (async () => {
      for (let attempt = 1; attempt <= LOCK_READ_TRIES; attempt++) {
        try {
          const state = await link.getLockState(current);
          if (stale) return;
          setLockState(state ?? CORE_LOCK_STATE_UNLOCKED);
          setLockStateKnown(true);
          return;
        } catch {
          if (stale) return;
          if (attempt < LOCK_READ_TRIES) await sleep(LOCK_READ_GAP_MS);
          if (stale) return;
        }
      }
      console.warn("Failed to read lock state, assuming unlocked");
      setLockState(CORE_LOCK_STATE_UNLOCKED);
      setLockStateKnown(true);
    })();
    return () => {
      stale = true;
    };
  }, [connection, link]);

  // Battery: first reading after 3 s, then every minute, for as long as this connection lasts.
  useEffect(() => {
    if (!conn) return;
    let stale = false;
    const read = () =>
      link
        .getDeviceInfo(conn)
        .then((info) => {
          if (!stale && info) setBattery({ level: info.batteryLevel ?? 0, valid: info.batteryValid ?? false });
        })
        .catch(() => {});
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void read();
      interval = setInterval(() => void read(), BATTERY_EVERY_MS);
    }, BATTERY_FIRST_MS);
    return () => {
      stale = true;
      clearTimeout(first);
      if (interval) clearInterval(interval);
    };
  }, [conn, link]);

  // A known keyboard that reports another firmware version is asked to restart once.
  useEffect(() => {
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
    // Only the version and the keyboard's identity decide; a language change must not repeat the hint.
    if (stored !== null) showToastRef.current(tRef.current("firmwareUpdatedRestartHint"), "info", { sticky: true });
  }, [firmwareVersion, deviceSerial, deviceLabel]);

  useEffect(() => {
    reconnector.evaluate(conn !== null);
  }, [conn, lang, reconnector]);
  useEffect(() => () => reconnector.cancel(), [reconnector]);

  const onFirmwareUpdated = useCallback((version: string) => {
    expectedVersion.current = version;
    setFirmwareVersion(version);
  }, []);

  return {
    connection,
    lockState,
    lockStateKnown,
    deviceLabel,
    deviceSerial,
    firmwareVersion,
    battery,
    firmwareDialogOpen,
    setFirmwareDialogOpen,
    onTransportCreated,
    onDisconnect,
    onFirmwareUpdated,
    refreshConnection,
  };
}
