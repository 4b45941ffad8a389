import { createContext, useContext } from "react";
import { CORE_LOCK_STATE_UNLOCKED, type LockState, type RpcConnection } from "./keyboardLink";

/** A new object on every change and on every refresh, so that readers of the keyboard run again. */
export interface ConnectionValue {
  conn: RpcConnection | null;
}

export const ConnectionContext = createContext<ConnectionValue>({ conn: null });
export const LockStateContext = createContext<LockState>(CORE_LOCK_STATE_UNLOCKED);
/** False from a new connection value until its lock state has been read (or given up on). */
export const LockStateKnownContext = createContext<boolean>(true);

export const useConnection = () => useContext(ConnectionContext);
export const useLockState = () => useContext(LockStateContext);
export const useLockStateKnown = () => useContext(LockStateKnownContext);
