import { afterEach, beforeEach, vi } from "vitest";
import { cleanup } from "@testing-library/react";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";

/**
 * Around each test of the whole app: a fake native side answering the start-up's driver, port-repair
 * and monitor calls (a test adds its own answers to it), put back afterwards with the real timers.
 */
export function useAppBridge(repairNeeded: boolean): () => FakeBridge {
  let previous: Bridge;
  let fake: FakeBridge;
  beforeEach(() => {
    fake = new FakeBridge()
      .handle("serial_driver_issue", () => false)
      .handle("serial_repair_needed", () => repairNeeded)
      .handle("monitor_stop", () => null);
    previous = setBridge(fake);
  });
  afterEach(() => {
    cleanup();
    setBridge(previous);
    vi.useRealTimers();
  });
  return () => fake;
}
