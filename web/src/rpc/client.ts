// The keyboard RPC client: requests paired with their answers by id, time-outs, ordered writes,
// pending calls failed when the link ends, notifications published on the page's bus.
import { publish } from "./bus";
import { LinkEndedError, MetaError, NoResponseError, RpcTimeoutError } from "./errors";
import { encodeFramePieces, get_decoder } from "./framing";
import { decodeResponse, encodeRequest, makeRequest, serialHex } from "./messages";
import type { Notification, Request, RequestInit, RequestResponse, Response } from "./messages";
import { ErrorConditions } from "../gen/meta_pb";
import { NotificationSchema } from "../gen/studio_pb";
import type { TransportHandle } from "./transport";

/** The shortest response time-out, and the time a write may take. */
export const RPC_TIMEOUT_MS = 5_000;
/** The response time-out of a call made without options. */
export const DEFAULT_CALL_TIMEOUT_MS = 20_000;
/** How long the handshake waits for the device information. */
export const HANDSHAKE_TIMEOUT_MS = 1_000;

/** The page's RPC connection to one keyboard. Every request goes through `call_rpc` with it. */
export interface RpcConnectionHandle {
  readonly label: string;
  /** Accepts requests; the owner closes it to disconnect. */
  readonly request_writable: WritableStream<Request>;
  /** The answers received (read by the client's own pump). */
  readonly request_response_readable: ReadableStream<RequestResponse>;
  /** The notifications received; held until somebody reads them. */
  readonly notification_readable: ReadableStream<Notification>;
  /** The request-id counter, an unsigned 32-bit number. */
  current_request: number;
}

export interface CallOptions {
  /** Response time-out; never less than RPC_TIMEOUT_MS. */
  timeoutMs?: number;
}

interface Pending {
  resolve(answer: RequestResponse): void;
  reject(error: unknown): void;
  timer: ReturnType<typeof setTimeout>;
}

/** What the client keeps about one connection beside its handle. */
interface ConnectionState {
  /** The calls waiting for their answers, by request id. */
  pending: Map<number, Pending>;
  /** The write steps, one after another in call order. */
  writes: Promise<void>;
  /** Why the connection ended (the refused write, or the answers stopping): later calls fail at once with it. */
  ended: { error: unknown } | null;
  /**
   * Requests whose calls already failed (timed out, or their write step timed out) before they left:
   * they are not sent, so the keyboard never applies a change its caller was told had failed.
   */
  abandoned: WeakSet<Request>;
  /** How many bytes the connection has received, so a failed handshake can tell silence from a stranger. */
  bytesHeard: number;
}

const connections = new WeakMap<RpcConnectionHandle, ConnectionState>();

/** Records the first reason the connection ended; later ones change nothing. */
function markEnded(state: ConnectionState, error: unknown): void {
  state.ended ??= { error };
}

export function create_rpc_connection(
  transport: TransportHandle,
  options: { signal?: AbortSignal } = {},
): RpcConnectionHandle {
  const { signal } = options;
  const abortTransport = (reason?: unknown) => transport.abortController.abort(reason);
  const state: ConnectionState = {
    pending: new Map(),
    writes: Promise.resolve(),
    ended: null,
    abandoned: new WeakSet(),
    bytesHeard: 0,
  };

  // Outgoing: each request is encoded, framed and handed to the link piece by piece; a write is
  // accepted once its frame has been handed on. A request whose call already failed while it
  // waited in the queue is dropped here, at the last moment before it would leave.
  const link = transport.writable.getWriter();
  let closeRequests!: (error: unknown) => void;
  const outgoingFailed = (error: unknown) => {
    console.error("Closed error", error);
    markEnded(state, error);
    abortTransport(error);
  };
  const request_writable = new WritableStream<Request>({
    start(controller) {
      closeRequests = (error) => controller.error(error);
    },
    async write(request) {
      if (state.abandoned.has(request)) return;
      try {
        for (const piece of encodeFramePieces(encodeRequest(request))) await link.write(piece);
      } catch (error) {
        outgoingFailed(error);
        throw error;
      }
    },
    async close() {
      await link.close().catch(() => {});
      abortTransport();
    },
  });
  const onOwnerAbort = () => {
    closeRequests(signal!.reason);
    link.abort(signal!.reason).catch(() => {});
    outgoingFailed(signal!.reason);
  };
  if (signal?.aborted) queueMicrotask(onOwnerAbort);
  else signal?.addEventListener("abort", onOwnerAbort, { once: true });

  // Incoming: bytes → payloads → Response; undecodable payloads are skipped.
  const counted = new TransformStream<Uint8Array, Uint8Array>({
    transform(block, controller) {
      state.bytesHeard += block.length;
      controller.enqueue(block);
    },
  });
  const responses = transport.readable
    .pipeThrough(counted, { signal })
    .pipeThrough(get_decoder())
    .pipeThrough(
      new TransformStream<Uint8Array, Response>({
        transform(payload, controller) {
          try {
            controller.enqueue(decodeResponse(payload));
          } catch (error) {
            console.error("Failed to decode RPC response frame, skipping", error);
          }
        },
      }),
    );
  const [answers, notifications] = responses.tee();

  const conn: RpcConnectionHandle = {
    label: transport.label,
    request_writable,
    request_response_readable: answers.pipeThrough(keep((r) => r.requestResponse)),
    notification_readable: notifications.pipeThrough(keep((r) => r.notification)),
    current_request: 0,
  };
  connections.set(conn, state);
  void pump_responses(conn, state, abortTransport);
  return conn;
}

function keep<T>(member: (response: Response) => T | undefined): TransformStream<Response, T> {
  return new TransformStream({
    transform(response, controller) {
      const value = member(response);
      if (value !== undefined) controller.enqueue(value);
    },
  });
}

/**
 * Sends one request (a `Request` without its id, e.g. `{ core: { getDeviceInfo: true } }`) and
 * resolves with the whole `RequestResponse` that answers it. Without options the response
 * time-out is 20 s; with options it is max(5 s, timeoutMs). Fails with RpcTimeoutError,
 * NoResponseError, MetaError, "No response" when the link ends, or the outgoing path's failure.
 */
export async function call_rpc(
  conn: RpcConnectionHandle,
  request: RequestInit,
  options?: CallOptions,
): Promise<RequestResponse> {
  const state = connections.get(conn);
  if (!state) throw new Error("Invalid RPC connection");
  console.debug("RPC Request", request);
  try {
    if (state.ended) throw state.ended.error;
    const answer = await send(conn, state, request, options);
    console.debug("RPC Response", answer);
    return answer;
  } catch (error) {
    console.error("RPC Error", error);
    throw error;
  }
}

function send(
  conn: RpcConnectionHandle,
  state: ConnectionState,
  request: RequestInit,
  options: CallOptions | undefined,
): Promise<RequestResponse> {
  const { pending, abandoned } = state;
  let id = takeId(conn);
  while (pending.has(id)) id = takeId(conn);
  const timeoutMs = options === undefined ? DEFAULT_CALL_TIMEOUT_MS : Math.max(RPC_TIMEOUT_MS, options.timeoutMs ?? 0);

  return new Promise<RequestResponse>((resolve, reject) => {
    const message = makeRequest(id, request);
    const entry: Pending = {
      resolve,
      reject,
      timer: setTimeout(() => {
        if (pending.get(id) !== entry) return;
        pending.delete(id);
        abandoned.add(message);
        reject(new RpcTimeoutError("RPC timeout"));
      }, timeoutMs),
    };
    pending.set(id, entry);

    const step = async () => {
      if (pending.get(id) !== entry) return; // already failed: not sent
      const writer = conn.request_writable.getWriter();
      const written = writer.write(message);
      writer.releaseLock();
      await withTimeout(written, RPC_TIMEOUT_MS, () => new RpcTimeoutError("write timeout"));
    };
    const failed = (error: unknown) => {
      abandoned.add(message);
      if (pending.get(id) !== entry) return;
      clearTimeout(entry.timer);
      pending.delete(id);
      reject(error);
    };
    state.writes = state.writes.then(step).catch(failed);
  });
}

function takeId(conn: RpcConnectionHandle): number {
  const id = conn.current_request >>> 0;
  conn.current_request = (id + 1) >>> 0;
  return id;
}

function withTimeout<T>(work: Promise<T>, ms: number, error: () => Error): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(error()), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (failure) => {
        clearTimeout(timer);
        reject(failure);
      },
    );
  });
}

/** Pairs each answer with its pending call; when the answers stop, fails what is still pending. */
async function pump_responses(
  conn: RpcConnectionHandle,
  state: ConnectionState,
  abortTransport: (reason?: unknown) => void,
): Promise<void> {
  const { pending } = state;
  const failAll = (error: unknown) => {
    markEnded(state, error);
    for (const entry of pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(error);
    }
    pending.clear();
  };
  const reader = conn.request_response_readable.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const entry = pending.get(value.requestId);
      if (!entry) continue; // timed out, or never sent
      clearTimeout(entry.timer);
      pending.delete(value.requestId);
      if (value.meta?.noResponse === true) entry.reject(new NoResponseError());
      else if (value.meta?.simpleError !== undefined) entry.reject(new MetaError(value.meta.simpleError));
      else entry.resolve(value);
    }
  } catch (error) {
    console.error("RPC response pump failed", error);
    failAll(error);
    abortTransport(error);
    return;
  }
  failAll(new LinkEndedError());
  abortTransport(new Error("RPC response stream closed"));
}

/**
 * Reads notifications until they end or `signal` is aborted, and publishes each as
 * "rpc_notification" and as "rpc_notification.<group>.<member>" for its first group and member set.
 */
export async function listen_for_notifications(
  notifications: ReadableStream<Notification>,
  signal?: AbortSignal,
): Promise<void> {
  const reader = notifications.getReader();
  const stop = () => void reader.cancel(signal?.reason).catch(() => {});
  if (signal?.aborted) stop();
  signal?.addEventListener("abort", stop);
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done || signal?.aborted) break;
      console.debug("Notification", value);
      publish("rpc_notification", value);
      const member = firstMember(value);
      if (member) publish(`rpc_notification.${member.group}.${member.name}`, member.value);
    }
  } finally {
    signal?.removeEventListener("abort", stop);
    reader.releaseLock();
  }
}

function firstMember(notification: Notification): { group: string; name: string; value: unknown } | undefined {
  for (const groupField of [...NotificationSchema.fields].sort((a, b) => a.number - b.number)) {
    if (groupField.fieldKind !== "message") continue;
    const group = (notification as unknown as Record<string, Record<string, unknown> | undefined>)[
      groupField.localName
    ];
    if (group === undefined) continue;
    for (const field of [...groupField.message.fields].sort((a, b) => a.number - b.number)) {
      const value = group[field.localName];
      if (value !== undefined) return { group: groupField.localName, name: field.localName, value };
    }
    return undefined;
  }
  return undefined;
}

export interface Battery {
  level: number;
  valid: boolean;
}

/**
 * Why a handshake failed: nothing came back; something came back that is not this keyboard's answer;
 * or the keyboard refused because it is locked.
 */
export type HandshakeFailure = "no-answer" | "wrong-device" | "locked";

/** What the handshake reports to its owner (the application root). */
export interface ConnectCallbacks {
  setConnection(conn: RpcConnectionHandle | null): void;
  setDeviceName(name: string | null): void;
  /** Lower-case hexadecimal, or null when the keyboard reports none. */
  setSerialNumber(serial: string | null): void;
  setFirmwareVersion(version: string): void;
  setBattery(battery: Battery | null): void;
  /** Aborting it stops every stage of the connection. */
  signal?: AbortSignal;
  onFailure?(reason: HandshakeFailure): void;
  onVersion?(version: string): void;
}

/**
 * The handshake on a newly opened transport: one device-information request answered within
 * 1 s, or the link is given up. Resolves true when connected, false when the handshake failed.
 * When the connection later ends (and `signal` was not aborted) the device name, serial number,
 * battery and connection are reset to null.
 */
export async function connect(transport: TransportHandle, callbacks: ConnectCallbacks): Promise<boolean> {
  const { signal } = callbacks;
  const conn = create_rpc_connection(transport, { signal });

  const { info, error } = await firstAnswer(call_rpc(conn, { core: { getDeviceInfo: true } }));
  if (!info) {
    const reason: HandshakeFailure =
      error instanceof MetaError && error.condition === ErrorConditions.UNLOCK_REQUIRED
        ? "locked"
        : connections.get(conn)!.bytesHeard > 0
          ? "wrong-device"
          : "no-answer";
    transport.abortController.abort("handshake-failed");
    conn.request_writable.close().catch(() => {});
    conn.notification_readable.cancel().catch(() => {});
    callbacks.onFailure?.(reason);
    return false;
  }

  listen_for_notifications(conn.notification_readable, signal)
    .catch(() => {})
    .finally(() => {
      if (signal?.aborted) return;
      callbacks.setDeviceName(null);
      callbacks.setSerialNumber(null);
      callbacks.setBattery(null);
      callbacks.setConnection(null);
    });

  callbacks.setDeviceName(info.name);
  callbacks.setSerialNumber(info.serialNumber.length > 0 ? serialHex(info.serialNumber) : null);
  callbacks.setFirmwareVersion(info.version);
  callbacks.setBattery({ level: info.batteryLevel, valid: info.batteryValid });
  callbacks.onVersion?.(info.version);
  callbacks.setConnection(conn);
  return true;
}

type DeviceInfoAnswer = NonNullable<NonNullable<RequestResponse["core"]>["getDeviceInfo"]>;

/** The device information within the handshake's time, or the call's failure (none for a time-out). */
function firstAnswer(call: Promise<RequestResponse>) {
  return new Promise<{ info?: DeviceInfoAnswer; error?: unknown }>((resolve) => {
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      resolve({});
    }, HANDSHAKE_TIMEOUT_MS);
    call.then(
      (answer) => {
        clearTimeout(timer);
        resolve({ info: answer.core?.getDeviceInfo });
      },
      (error) => {
        clearTimeout(timer);
        if (!late) console.error("Failed first RPC call", error);
        resolve({ error });
      },
    );
  });
}
