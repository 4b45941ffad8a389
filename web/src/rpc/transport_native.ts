// A keyboard link held by the desktop program (serial or Bluetooth LE): the page sends blocks with
// "transport_send_data" and reads the link's "connection_data" events; the link is one connection id.
import {
  onConnectionData,
  onConnectionDisconnected,
  transportClose,
  transportSendData,
  type ConnectionData,
  type ConnectionDisconnected,
  type ConnectionId,
} from "../bridge/commands";
import { LinkEndedError } from "./errors";
import type { LinkChannel, TransportHandle } from "./transport";

type LinkEvent = { kind: "data"; payload: ConnectionData } | { kind: "end"; payload: ConnectionDisconnected };

/** The raw body of "transport_send_data": the connection id as 8 bytes little-endian, then the block. */
export function send_data_frame(connectionId: number, block: Uint8Array): Uint8Array {
  const body = new Uint8Array(8 + block.length);
  const view = new DataView(body.buffer);
  view.setUint32(0, connectionId % 0x1_0000_0000, true);
  view.setUint32(4, Math.floor(connectionId / 0x1_0000_0000), true);
  body.set(block, 8);
  return body;
}

/** The native side rejects some commands with null or a bare text; callers get a real Error. */
export function asError(rejection: unknown, command: string): Error {
  if (rejection instanceof Error) return rejection;
  if (typeof rejection === "string" && rejection !== "") return new Error(rejection, { cause: rejection });
  return new Error(`${command} rejected`, { cause: rejection });
}

/**
 * A link ended by a refused send still listens for its own end event, which says whether the user
 * ended it; that listening stops when the event comes or when the next link opens.
 */
let stopLingering: (() => void) | null = null;

/**
 * Closes whatever link is active, then opens the device entry `id` of `channel` with `open` (which
 * answers the link's connection id). A rejection of `open` reaches the caller unchanged.
 */
export async function openNativeLink(
  label: string,
  origin: { channel: LinkChannel; id: string },
  open: () => Promise<ConnectionId | null>,
): Promise<TransportHandle> {
  stopLingering?.();
  stopLingering = null;
  await transportClose().catch(() => {});

  // Listen before the link opens, so bytes the keyboard sends at once are not lost; events are
  // held until `open` names the new connection's id, then filtered by it.
  let connectionId: number | undefined;
  const held: LinkEvent[] = [];
  let reader!: ReadableStreamDefaultController<Uint8Array>;
  let readingEnded = false;
  let endedByUser = false;
  const readable = new ReadableStream<Uint8Array>({
    start(controller) {
      reader = controller;
    },
    cancel() {
      readingEnded = true;
    },
  });
  const endReading = () => {
    if (readingEnded) return;
    readingEnded = true;
    try {
      reader.close();
    } catch {
      // already closed or cancelled
    }
  };
  const handle = (event: LinkEvent) => {
    if (connectionId === undefined) {
      held.push(event);
      return;
    }
    if (event.payload.connectionId !== connectionId) return;
    if (event.kind === "data") {
      try {
        reader.enqueue(Uint8Array.from(event.payload.data));
      } catch (error) {
        console.error("connection_data write failed", error);
      }
    } else {
      if (event.payload.byUser) endedByUser = true;
      stopListening();
      endReading();
    }
  };

  const unlisten: Array<() => void> = [];
  const stopListening = () => unlisten.splice(0).forEach((stop) => stop());
  unlisten.push(await onConnectionData((payload) => handle({ kind: "data", payload })));
  unlisten.push(await onConnectionDisconnected((payload) => handle({ kind: "end", payload })));

  let result: unknown;
  try {
    result = await open();
  } catch (rejection) {
    stopListening();
    throw rejection;
  }
  if (!result) {
    stopListening();
    throw new Error("Failed to connect");
  }
  const id = Number(result);
  connectionId = id;
  for (const event of held.splice(0)) handle(event);

  let sending!: WritableStreamDefaultController;
  const writable = new WritableStream<Uint8Array>({
    start(controller) {
      sending = controller;
    },
    async write(block) {
      if (readingEnded) throw new LinkEndedError();
      try {
        await transportSendData(send_data_frame(id, block));
      } catch (rejection) {
        // A bare refusal means the native side no longer holds this link: it has ended, even if
        // its "connection_disconnected" is still on its way. That event may still come, after this
        // reply, to say the user ended it (the tray's "disconnect"), so it is still listened for.
        if (rejection === null || readingEnded) {
          stopLingering = stopListening;
          endReading();
          throw new LinkEndedError();
        }
        throw asError(rejection, "transport_send_data");
      }
    },
  });

  const abortController = new AbortController();
  const onAbort = () => {
    abortController.signal.removeEventListener("abort", onAbort);
    // The page's clean-up after a refused send: the link's end event is still awaited.
    if (stopLingering !== stopListening) stopListening();
    sending.error(abortController.signal.reason);
    transportClose(id)
      .catch(() => {})
      .finally(endReading);
  };
  abortController.signal.addEventListener("abort", onAbort);

  return { label, link: { ...origin }, abortController, readable, writable, endedByUser: () => endedByUser };
}
