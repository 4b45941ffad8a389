// Byte framing of the keyboard link: SOF payload EOF, with ESC before any reserved byte in the
// payload. No length, checksum or sequence number; the decoder resynchronises on the next SOF.

export const FRAMING_SOF = 0xab;
export const FRAMING_ESC = 0xac;
export const FRAMING_EOF = 0xad;
/**
 * The largest payload, after unescaping, that the decoder accepts; it bounds what the decoder holds per
 * connection. It must fit the largest reply the keyboard sends: a whole keymap with every key of its
 * 8 layers bound and named takes about 16 KiB, and the macro list with every slot full (16 macros of
 * 32 steps of 64 characters) about 37 KiB. At 4 KiB a fully bound keymap was dropped without a word.
 */
export const MAX_FRAME_LEN = 65536;

export enum DecodeState {
  IDLE = 0,
  AWAITING_DATA = 1,
  ESCAPED = 2,
}

export type Warn = (message: string) => void;
const consoleWarn: Warn = (message) => console.warn(message);

const SOF_BLOCK = Uint8Array.of(FRAMING_SOF);
const ESC_BLOCK = Uint8Array.of(FRAMING_ESC);
const EOF_BLOCK = Uint8Array.of(FRAMING_EOF);

function isReserved(byte: number): boolean {
  return byte === FRAMING_SOF || byte === FRAMING_ESC || byte === FRAMING_EOF;
}

/**
 * One frame as the pieces the encoder hands on: SOF; the payload cut just before each reserved
 * byte, with one ESC between two pieces; EOF. The first payload piece may be empty.
 */
export function encodeFramePieces(payload: Uint8Array): Uint8Array[] {
  const pieces: Uint8Array[] = [SOF_BLOCK];
  let start = 0;
  for (let i = 0; i < payload.length; i++) {
    if (!isReserved(payload[i])) continue;
    pieces.push(payload.subarray(start, i), ESC_BLOCK);
    start = i;
  }
  pieces.push(payload.subarray(start), EOF_BLOCK);
  return pieces;
}

/** One frame as a single block (the same bytes as the pieces joined). */
export function encodeFrame(payload: Uint8Array): Uint8Array {
  const pieces = encodeFramePieces(payload);
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** The decoder of one connection: feed it received blocks, it returns the complete payloads. */
export class FrameDecoder {
  state = DecodeState.IDLE;
  private readonly buffer = new Uint8Array(MAX_FRAME_LEN);
  private length = 0;
  private voided = false;

  constructor(private readonly warn: Warn = consoleWarn) {}

  push(block: Uint8Array): Uint8Array[] {
    const out: Uint8Array[] = [];
    for (const byte of block) {
      switch (this.state) {
        case DecodeState.IDLE:
          if (byte === FRAMING_SOF) {
            this.startFrame();
          } else {
            this.warn(`[framing] 忽略帧外字节 0x${byte.toString(16).padStart(2, "0")}，等待 SOF`);
          }
          break;
        case DecodeState.AWAITING_DATA:
          if (byte === FRAMING_SOF) {
            this.warn("[framing] 帧内出现未转义 SOF，丢弃半帧并重新同步");
            this.startFrame();
          } else if (byte === FRAMING_ESC) {
            this.state = DecodeState.ESCAPED;
          } else if (byte === FRAMING_EOF) {
            if (this.voided) {
              this.warn(`[framing] 丢弃超长帧（> ${MAX_FRAME_LEN} 字节）并重新同步`);
            } else {
              out.push(this.buffer.slice(0, this.length));
            }
            this.length = 0;
            this.voided = false;
            this.state = DecodeState.IDLE;
          } else {
            this.append(byte);
          }
          break;
        case DecodeState.ESCAPED:
          this.append(byte);
          this.state = DecodeState.AWAITING_DATA;
          break;
      }
    }
    return out;
  }

  private startFrame(): void {
    this.length = 0;
    this.voided = false;
    this.state = DecodeState.AWAITING_DATA;
  }

  private append(byte: number): void {
    if (this.length < MAX_FRAME_LEN) {
      this.buffer[this.length++] = byte;
    } else if (!this.voided) {
      this.voided = true;
      this.warn(`[framing] 帧长超过 ${MAX_FRAME_LEN} 字节，本帧作废（继续消费直到 EOF）`);
    }
  }
}

/** The encoding stage: each payload in, the pieces of its frame out, in order. Stateless. */
export function get_encoder(): TransformStream<Uint8Array, Uint8Array> {
  return new TransformStream({
    transform(payload, controller) {
      for (const piece of encodeFramePieces(payload)) controller.enqueue(piece);
    },
  });
}

/** The decoding stage of one connection: received blocks in, one block per complete payload out. */
export function get_decoder(warn: Warn = consoleWarn): TransformStream<Uint8Array, Uint8Array> {
  const decoder = new FrameDecoder(warn);
  return new TransformStream({
    transform(block, controller) {
      for (const payload of decoder.push(block)) controller.enqueue(payload);
    },
  });
}
