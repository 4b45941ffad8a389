// The page's connection state in one store: the keyboard session, the device list and the repairs,
// each a slice that components read through the small hooks below.
import { createContext, useContext, useEffect, useState } from "react";
import { bridge } from "../../bridge";
import { useI18n } from "../../i18n";
import { useToast } from "../ui/Toasts";
import type { KeyboardLink, LockState } from "../keyboardLink";
import { DeviceScan, type DeviceListState } from "./deviceScan";
import type { ConnectionEnv } from "./env";
import { Repairs, type RepairState } from "./repairs";
import { KeyboardSession, type ConnectionValue, type SessionState } from "./session";
import { useSlice } from "./slice";

export class ConnectionStore {
  readonly session: KeyboardSession;
  readonly devices: DeviceScan;
  readonly repairs: Repairs;

  constructor(readonly env: ConnectionEnv) {
    this.session = new KeyboardSession(env);
    this.devices = new DeviceScan(env, this.session.attemptBegins);
    this.repairs = new Repairs(env, () => void this.devices.scan());
  }
}

const ConnectionStoreContext = createContext<ConnectionStore | null>(null);
export const ConnectionStoreProvider = ConnectionStoreContext.Provider;

/**
 * Makes the main window's store for `link`, kept for the window's life. Its texts, toasts and the
 * clean-up callback follow the latest render.
 */
export function useOwnConnectionStore(link: KeyboardLink, onConnectionCleared: () => void): ConnectionStore {
  const { t, lang } = useI18n();
  const { showToast } = useToast();
  const [store] = useState(
    () =>
      new ConnectionStore({
        link,
        native: bridge().native,
        userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
        t,
        showToast,
        onConnectionCleared,
      }),
  );
  Object.assign(store.env, { t, showToast, onConnectionCleared });
  useEffect(() => store.session.attach(), [store]);
  useEffect(() => store.session.languageChanged(), [store, lang]);
  return store;
}

export function useConnectionStore(): ConnectionStore {
  const store = useContext(ConnectionStoreContext);
  if (!store) throw new Error("useConnectionStore must be used within a ConnectionStoreProvider");
  return store;
}

const useSession = <T,>(select: (s: SessionState) => T): T => useSlice(useConnectionStore().session.state, select);

/** The connection value: a new object on every change and refresh. */
export const useConnection = (): ConnectionValue => useSession((s) => s.connection);
export const useLockState = (): LockState => useSession((s) => s.lockState);
/** False from a new connection value until its lock state has been read (or given up on). */
export const useLockStateKnown = (): boolean => useSession((s) => s.lockStateKnown);
export const useDeviceList = (): DeviceListState => useSlice(useConnectionStore().devices.state);
export const useRepairs = (): RepairState => useSlice(useConnectionStore().repairs.state);
