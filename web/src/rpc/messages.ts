// The message set as the rest of the pages use it: the generated types, one encoder for requests,
// one decoder for what the keyboard sends, and small readers for values the pages normalise.
import { create } from "@bufbuild/protobuf";
import type { MessageInitShape } from "@bufbuild/protobuf";
import { RequestSchema, ResponseSchema } from "../gen/studio_pb";
import type { Request, Response } from "../gen/studio_pb";
import { decodeMessage, encodeMessage } from "./codec";

export * as core from "../gen/core_pb";
export * as keymap from "../gen/keymap_pb";
export * as behaviors from "../gen/behaviors_pb";
export * as macro from "../gen/macro_pb";
export * as meta from "../gen/meta_pb";
export { RequestSchema, ResponseSchema, RequestResponseSchema, NotificationSchema } from "../gen/studio_pb";
export type { Request, Response, RequestResponse, Notification } from "../gen/studio_pb";
export { encodeMessage, decodeMessage } from "./codec";

/** A request as callers write it: any member of the envelope except the id. */
export type RequestInit = Omit<MessageInitShape<typeof RequestSchema>, "requestId" | "$typeName">;

export function encodeRequest(request: Request): Uint8Array {
  return encodeMessage(RequestSchema, request);
}

/** Throws when the bytes are not a message (truncated, or a wire type of 6 or 7). */
export function decodeResponse(bytes: Uint8Array): Response {
  return decodeMessage(ResponseSchema, bytes);
}

export function makeRequest(requestId: number, request: RequestInit): Request {
  return create(RequestSchema, { ...request, requestId });
}

/** A serial number as lower-case hexadecimal, two digits per byte; empty for none. */
export function serialHex(serial: Uint8Array): string {
  return Array.from(serial, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Macro names and text steps arrive padded with NULs by some firmware builds. */
export function stripTrailingNuls(text: string): string {
  return text.replace(/\0+$/, "");
}
