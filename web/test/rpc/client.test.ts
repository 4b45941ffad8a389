import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  call_rpc,
  connect,
  create_rpc_connection,
  listen_for_notifications,
  type RpcConnectionHandle,
} from "../../src/rpc/client";
import { emitter } from "../../src/rpc/bus";
import { MetaError, NoResponseError, RpcTimeoutError } from "../../src/rpc/errors";
import { hex } from "./helpers";
import { memoryTransport } from "./memory_transport";
import { ErrorConditions } from "../../src/gen/meta_pb";

const flush = () => vi.advanceTimersByTimeAsync(0);
const deviceInfo = {
  core: {
    getDeviceInfo: {
      name: "Dorva 60",
      serialNumber: Uint8Array.of(0x0a, 0xbc),
      version: "2.1.0",
      batteryLevel: 77,
      batteryValid: true,
    },
  },
};

let errors: unknown[][];
beforeEach(() => {
  vi.useFakeTimers();
  errors = [];
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation((...args) => void errors.push(args));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  emitter.removeAllListeners();
});

function setup() {
  const link = memoryTransport();
  const conn = create_rpc_connection(link.transport);
  return { link, conn };
}

/** Settles a promise into an inspectable record without unhandled rejections. */
function watch<T>(promise: Promise<T>) {
  const state: { value?: T; error?: unknown; settled: boolean } = { settled: false };
  promise.then(
    (value) => Object.assign(state, { value, settled: true }),
    (error) => Object.assign(state, { error, settled: true }),
  );
  return state;
}

describe("request ids", () => {
  it("start at 0 (not written), then count up, skip ids still pending and wrap", async () => {
    const { link, conn } = setup();
    for (let i = 0; i < 3; i++) watch(call_rpc(conn, { core: { getLockState: true } }));
    await flush();
    expect(link.requests.map((r) => r.requestId)).toEqual([0, 1, 2]);
    expect(hex(link.blocks.slice(0, 3).flatMap((b) => [...b]))).toBe("AB 1A 02 10 01 AD");

    conn.current_request = 7;
    watch(call_rpc(conn, {})); // id 7, pending
    conn.current_request = 7;
    watch(call_rpc(conn, {}));
    conn.current_request = 0xffffffff;
    watch(call_rpc(conn, {}));
    await flush();
    expect(link.requests.slice(3).map((r) => r.requestId)).toEqual([7, 8, 0xffffffff]);
    expect(conn.current_request).toBe(0);
  });

  it("refuses a handle it did not make", async () => {
    const fake = { ...setup().conn } as RpcConnectionHandle;
    await expect(call_rpc(fake, {})).rejects.toThrow("Invalid RPC connection");
  });
});

describe("time-outs", () => {
  it.each([
    ["no options", undefined, 20_000],
    ["{}", {}, 5_000],
    ["{timeoutMs: 1000}", { timeoutMs: 1000 }, 5_000],
    ["{timeoutMs: 6000}", { timeoutMs: 6000 }, 6_000],
  ])("with %s after %d ms", async (_name, options, ms) => {
    const { conn } = setup();
    const call = watch(call_rpc(conn, { core: { getBleProfiles: true } }, options));
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(call.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(call.error).toBeInstanceOf(RpcTimeoutError);
    expect((call.error as Error).message).toBe("RPC timeout");
  });

  it("drops a late answer silently and leaves other calls alone", async () => {
    const { link, conn } = setup();
    const late = watch(call_rpc(conn, {}, {}));
    await vi.advanceTimersByTimeAsync(4_000);
    const other = watch(call_rpc(conn, { core: { getLockState: true } }));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(late.error).toBeInstanceOf(RpcTimeoutError);
    const errorsBefore = errors.length;
    link.answer(0, { core: { getLockState: 0 } });
    await flush();
    expect(errors.length).toBe(errorsBefore);
    expect(other.settled).toBe(false);
    link.answer(1, { core: { getLockState: 1 } });
    await flush();
    expect(other.value?.core?.getLockState).toBe(1);
  });

  it("runs a call's timer from the call, while it waits for the write before it", async () => {
    const { link, conn } = setup();
    let first = true;
    link.peer.beforeWrite = async () => {
      if (!first) return;
      first = false;
      await new Promise((r) => setTimeout(r, 4_000));
    };
    const a = watch(call_rpc(conn, {}));
    const b = watch(call_rpc(conn, {}, {}));
    await vi.advanceTimersByTimeAsync(3_999);
    expect(link.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(link.requests.map((r) => r.requestId)).toEqual([0, 1]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(b.error).toBeInstanceOf(RpcTimeoutError);
    expect(a.settled).toBe(false);
  });

  it("fails a stuck write with 'write timeout' and never sends a call that already failed", async () => {
    const { link, conn } = setup();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    link.peer.beforeWrite = () => gate;
    // a is being handed to the link, which hangs; b waits behind it and times out first.
    const a = watch(call_rpc(conn, { keymap: { saveChanges: true } }));
    const b = watch(call_rpc(conn, { keymap: { addLayer: {} } }, {}));
    await vi.advanceTimersByTimeAsync(5_000);
    expect((a.error as Error).message).toBe("write timeout");
    expect((b.error as Error).message).toBe("RPC timeout");
    link.peer.beforeWrite = undefined;
    release();
    await flush();
    expect(link.requests.map((r) => r.keymap?.saveChanges ?? r.keymap?.addLayer)).toEqual([true]);
  });
});

describe("answers", () => {
  it("pairs answers that arrive out of order with their calls", async () => {
    const { link, conn } = setup();
    const calls = [0, 1, 2].map(() => watch(call_rpc(conn, { core: { getBleProfiles: true } })));
    await flush();
    for (const id of [2, 0, 1]) link.answer(id, { core: { getBleProfiles: { activeIndex: id } } });
    await flush();
    expect(calls.map((c) => c.value?.core?.getBleProfiles?.activeIndex)).toEqual([0, 1, 2]);
  });

  it.each([
    ["simpleError UNLOCK_REQUIRED", { simpleError: 1 }, MetaError, 1],
    ["simpleError GENERIC", { simpleError: 0 }, MetaError, 0],
    ["noResponse", { noResponse: true }, NoResponseError, undefined],
  ])("fails the call on meta %s", async (_name, meta, kind, condition) => {
    const { link, conn } = setup();
    const call = watch(call_rpc(conn, { core: { rebootToBootloader: true } }));
    await flush();
    link.answer(0, { meta });
    await flush();
    expect(call.error).toBeInstanceOf(kind);
    if (condition !== undefined) {
      expect((call.error as MetaError).condition).toBe(condition);
      expect((call.error as Error).message).toBe(`Meta error: ${condition}`);
    } else {
      expect((call.error as Error).message).toBe("No RPC response received");
    }
  });

  it("stays up through corrupt frames, truncated messages, unknown fields and unknown ids", async () => {
    const { link, conn } = setup();
    const call = watch(call_rpc(conn, { keymap: { checkUnsavedChanges: true } }));
    await flush();
    link.send(Uint8Array.of(0x01, 0xab, 0x0a, 0x05, 0x08, 0xad)); // garbage, then a truncated message
    link.send(Uint8Array.of(0xab, 0x0f, 0xad)); // wire type 7
    link.answer(42, { core: { resetSettings: true } }); // nobody asked
    // An answer with an unknown field and an unknown enumeration value around the real member.
    link.send(Uint8Array.of(0xab, 0x0a, 0x0a, 0x38, 0x09, 0x2a, 0x02, 0x18, 0x01, 0x78, 0x07, 0x10, 0x00, 0xad));
    await flush();
    expect(call.value?.keymap?.checkUnsavedChanges).toBe(true);
    expect(errors.filter((e) => e[0] === "Failed to decode RPC response frame, skipping")).toHaveLength(2);
    expect(link.transport.abortController.signal.aborted).toBe(false);
  });

  it("fails every pending call with 'No response' when the keyboard goes away, and later calls at once", async () => {
    const { link, conn } = setup();
    const aborts: unknown[] = [];
    link.transport.abortController.signal.addEventListener("abort", (e) =>
      aborts.push((e.target as AbortSignal).reason),
    );
    const calls = [0, 1, 2].map(() => watch(call_rpc(conn, {})));
    await flush();
    link.unplug();
    await flush();
    expect(calls.map((c) => (c.error as Error).message)).toEqual(["No response", "No response", "No response"]);
    expect(aborts.map((r) => (r as Error).message)).toEqual(["RPC response stream closed"]);
    const after = watch(call_rpc(conn, {}));
    await flush();
    expect((after.error as Error).message).toBe("No response");
  });

  it("fails the call whose write the link refused, and the calls after it", async () => {
    const { link, conn } = setup();
    const refused = new Error("transport_send_data rejected");
    link.peer.beforeWrite = () => Promise.reject(refused);
    const first = watch(call_rpc(conn, {}));
    await flush();
    const second = watch(call_rpc(conn, {}));
    await flush();
    expect(first.error).toBe(refused);
    expect(second.error).toBe(refused);
    expect(link.transport.abortController.signal.reason).toBe(refused);
    expect(errors.some((e) => e[0] === "Closed error" && e[1] === refused)).toBe(true);
  });

  it("stops every stage when the owner's signal is aborted", async () => {
    const link = memoryTransport();
    const owner = new AbortController();
    const conn = create_rpc_connection(link.transport, { signal: owner.signal });
    const call = watch(call_rpc(conn, {}));
    await flush();
    owner.abort(new Error("user left"));
    await flush();
    expect((call.error as Error).message).toBe("user left");
    expect((link.transport.abortController.signal.reason as Error).message).toBe("user left");
  });

  it("never sends on a connection made with an already aborted signal", async () => {
    const link = memoryTransport();
    const conn = create_rpc_connection(link.transport, { signal: AbortSignal.abort(new Error("gone")) });
    const call = watch(call_rpc(conn, {}));
    await flush();
    expect((call.error as Error).message).toBe("gone");
    expect(link.requests).toHaveLength(0);
  });

  it("closes the link when the owner closes the request side", async () => {
    const { link, conn } = setup();
    await conn.request_writable.close();
    await flush();
    expect(link.transport.abortController.signal.aborted).toBe(true);
  });
});

describe("notifications", () => {
  it("are published whole and by group and member, also those that came before listening", async () => {
    const { link, conn } = setup();
    link.respond({ notification: { core: { lockStateChanged: 1 } } });
    link.respond({
      requestResponse: { requestId: 9 },
      notification: { keymap: { unsavedChangesStatusChanged: true } },
    });
    link.respond({ notification: {} });
    await flush();
    const seen: string[] = [];
    emitter.on("rpc_notification", () => seen.push("whole"));
    emitter.on("rpc_notification.core.lockStateChanged", () => {
      throw new Error("a broken handler");
    });
    emitter.on("rpc_notification.core.lockStateChanged", (v) => seen.push(`lock ${v}`));
    emitter.on("rpc_notification.keymap.unsavedChangesStatusChanged", (v) => seen.push(`unsaved ${v}`));
    const listening = listen_for_notifications(conn.notification_readable);
    await flush();
    expect(seen).toEqual(["whole", "lock 1", "whole", "unsaved true", "whole"]);
    link.unplug();
    await listening;
  });
});

describe("handshake", () => {
  type Peer = (link: ReturnType<typeof memoryTransport>, request: { requestId: number }) => void;
  const answerAfter =
    (ms: number | null): Peer =>
    (link, request) => {
      if (ms !== null) setTimeout(() => link.answer(request.requestId, deviceInfo), ms);
    };

  function handshake(peer: Peer) {
    const link = memoryTransport("USB");
    link.peer.onRequest = (request) => peer(link, request);
    const reports: unknown[][] = [];
    const record = (name: string) => (value: unknown) => reports.push([name, value]);
    const result = watch(
      connect(link.transport, {
        setConnection: record("connection"),
        setDeviceName: record("name"),
        setSerialNumber: record("serial"),
        setFirmwareVersion: record("version"),
        setBattery: record("battery"),
        onFailure: record("failure"),
        onVersion: record("onVersion"),
      }),
    );
    return { link, reports, result };
  }

  it("connects when the device answers within a second and reports what it said", async () => {
    const { link, reports, result } = handshake(answerAfter(800));
    await vi.advanceTimersByTimeAsync(800);
    expect(result.value).toBe(true);
    expect(reports.map(([n, v]) => (n === "connection" ? [n, typeof v] : [n, v]))).toEqual([
      ["name", "Dorva 60"],
      ["serial", "0abc"],
      ["version", "2.1.0"],
      ["battery", { level: 77, valid: true }],
      ["onVersion", "2.1.0"],
      ["connection", "object"],
    ]);
    reports.length = 0;
    link.unplug();
    await flush();
    expect(reports).toEqual([
      ["name", null],
      ["serial", null],
      ["battery", null],
      ["connection", null],
    ]);
  });

  it.each<[string, Peer, string]>([
    ["answers too late", answerAfter(1_200), "no-answer"],
    ["never answers", answerAfter(null), "no-answer"],
    ["sends bytes that are no answer", (link) => link.send(Uint8Array.of(0x41, 0x54, 0x0d, 0x0a)), "wrong-device"],
    ["answers another request id", (link, r) => link.answer(r.requestId + 7, deviceInfo), "wrong-device"],
    [
      "answers without device information",
      (link, r) => link.answer(r.requestId, { core: { resetSettings: true } }),
      "wrong-device",
    ],
    [
      "is locked",
      (link, r) => link.answer(r.requestId, { meta: { simpleError: ErrorConditions.UNLOCK_REQUIRED } }),
      "locked",
    ],
  ])("gives up when the device %s, and says why", async (_name, peer, reason) => {
    const { link, reports, result } = handshake(peer);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(result.value).toBe(false);
    expect(reports).toEqual([["failure", reason]]);
    expect(link.transport.abortController.signal.reason).toBe("handshake-failed");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(reports).toEqual([["failure", reason]]);
  });
});
