// An in-memory transport for client tests: the test sees each request as the keyboard would and
// answers with Response messages.
import { create } from "@bufbuild/protobuf";
import type { MessageInitShape } from "@bufbuild/protobuf";
import { decodeMessage, encodeMessage } from "../../src/rpc/codec";
import { encodeFrame, FrameDecoder } from "../../src/rpc/framing";
import { RequestSchema, ResponseSchema } from "../../src/gen/studio_pb";
import type { Request } from "../../src/gen/studio_pb";
import type { TransportHandle } from "../../src/rpc/transport";

export type ResponseInit = MessageInitShape<typeof ResponseSchema>;

export function memoryTransport(label = "memory") {
  let incoming!: ReadableStreamDefaultController<Uint8Array>;
  let open = true;
  const readable = new ReadableStream<Uint8Array>({
    start: (c) => void (incoming = c),
    cancel: () => void (open = false),
  });
  const requests: Request[] = [];
  const blocks: Uint8Array[] = [];
  const decoder = new FrameDecoder(() => {});
  const peer = {
    /** Called for each complete request the client wrote. */
    onRequest: (_request: Request) => {},
    /** When set, each write waits for it (to model a slow or failing link). */
    beforeWrite: undefined as undefined | ((block: Uint8Array) => Promise<void>),
  };
  const writable = new WritableStream<Uint8Array>({
    async write(block) {
      if (peer.beforeWrite) await peer.beforeWrite(block);
      blocks.push(block.slice());
      for (const payload of decoder.push(block)) {
        const request = decodeMessage(RequestSchema, payload);
        requests.push(request);
        peer.onRequest(request);
      }
    },
  });
  const abortController = new AbortController();
  const close = () => {
    if (!open) return;
    open = false;
    incoming.close();
  };
  abortController.signal.addEventListener("abort", close);
  const transport: TransportHandle = { label, abortController, readable, writable };

  return {
    transport,
    peer,
    requests,
    blocks,
    /** Sends raw bytes from the keyboard. */
    send(bytes: Uint8Array) {
      if (open) incoming.enqueue(bytes);
    },
    respond(response: ResponseInit) {
      this.send(encodeFrame(encodeMessage(ResponseSchema, create(ResponseSchema, response))));
    },
    answer(requestId: number, body: Omit<NonNullable<ResponseInit["requestResponse"]>, "requestId">) {
      this.respond({ requestResponse: { requestId, ...body } as ResponseInit["requestResponse"] });
    },
    /** The keyboard goes away: the incoming bytes end. */
    unplug: close,
  };
}
