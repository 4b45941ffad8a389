// The keyboard's four Bluetooth channels: their status, the names its screen can show, and writing
// changed names one channel at a time.
import { call_rpc, type RpcConnectionHandle } from "../../rpc/client";
import { KeyboardRefusal } from "../undo/editErrors";
import { writeOrReadBack } from "../undo/unknownOutcome";

export interface BleStatus {
  activeIndex: number;
  names: [string, string, string, string];
  bondedMask: number;
  connectedMask: number;
}

export type Names = [string, string, string, string];

/** Shown for a channel without a stored name: computer, phone, tablet, other. */
export const DEFAULT_NAMES: Names = ["电脑", "手机", "平板", "其他"];
export const BLE_NAME_MAX_CHARS = 14;
const MAX_CELLS = 4;
const MAX_BYTES_EXCLUSIVE = 15;

export const namesFrom = (status: BleStatus): Names => status.names.map((n, i) => n || DEFAULT_NAMES[i]) as Names;

/**
 * A name the keyboard's screen can show: printable ASCII (1 cell) and CJK ideographs (2 cells), at
 * most 4 cells and under 15 UTF-8 bytes. The caller trims it first; the empty name is valid.
 */
export function bleNameValid(name: string): boolean {
  let cells = 0;
  for (const ch of name) {
    const cp = ch.codePointAt(0)!;
    if (cp >= 0x20 && cp <= 0x7e) cells += 1;
    else if (cp >= 0x4e00 && cp <= 0x9fff) cells += 2;
    else return false;
  }
  return cells <= MAX_CELLS && new TextEncoder().encode(name).length < MAX_BYTES_EXCLUSIVE;
}

export const isBonded = (status: BleStatus, index: number): boolean => (status.bondedMask & (1 << index)) !== 0;
export const isConnected = (status: BleStatus, index: number): boolean => (status.connectedMask & (1 << index)) !== 0;

/**
 * Writes every channel whose trimmed edited name differs from the saved one, in channel order,
 * stopping at the first the keyboard refuses (or that fails). The names written so far are kept.
 */
export async function saveChangedProfileNames(
  saved: Names,
  edited: Names,
  write: (index: number, name: string) => Promise<boolean>,
): Promise<{ savedNames: Names; failedIndex: number | null }> {
  const savedNames = [...saved] as Names;
  for (let i = 0; i < 4; i++) {
    const name = edited[i].trim();
    if (name === savedNames[i]) continue;
    let ok = false;
    try {
      ok = await write(i, name);
    } catch {
      ok = false;
    }
    if (!ok) return { savedNames, failedIndex: i };
    savedNames[i] = name;
  }
  return { savedNames, failedIndex: null };
}

export interface BleDevice {
  /** The status, or undefined when the firmware has no channel messages. */
  getBleProfiles(): Promise<BleStatus | undefined>;
  setBleProfileName(index: number, name: string): Promise<boolean>;
  clearBleProfile(index: number): Promise<boolean>;
}

export const BLE_READ_TIMEOUT_MS = 6000;

/**
 * Writes one channel's name; true once the keyboard holds it. A write left unanswered reads the
 * channels back and counts as done when the keyboard holds the name.
 */
export async function writeProfileName(device: BleDevice, index: number, name: string): Promise<boolean> {
  try {
    await writeOrReadBack(
      async () => {
        if (!(await device.setBleProfileName(index, name))) throw new KeyboardRefusal("Bluetooth name refused");
      },
      async () => (await device.getBleProfiles())?.names[index] === name,
    );
    return true;
  } catch (error) {
    console.warn("Failed to set the Bluetooth name", index, error);
    return false;
  }
}

export function rpcBleDevice(conn: RpcConnectionHandle): BleDevice {
  const core = async (request: Parameters<typeof call_rpc>[1]["core"], timeoutMs?: number) =>
    (await call_rpc(conn, { core: request }, timeoutMs === undefined ? undefined : { timeoutMs })).core;
  return {
    async getBleProfiles() {
      const s = (await core({ getBleProfiles: true }, BLE_READ_TIMEOUT_MS))?.getBleProfiles;
      if (!s) return undefined;
      return {
        activeIndex: s.activeIndex,
        names: [s.name1, s.name2, s.name3, s.name4],
        bondedMask: s.bondedMask,
        connectedMask: s.connectedMask,
      };
    },
    async setBleProfileName(index, name) {
      return (await core({ setBleProfileName: { index, name } }))?.setBleProfileName === true;
    },
    async clearBleProfile(index) {
      return (await core({ clearBleProfile: index }))?.clearBleProfile === true;
    },
  };
}
