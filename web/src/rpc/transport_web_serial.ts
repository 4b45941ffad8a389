// The browser serial transport, for the pages opened in a plain browser with Web Serial.
import type { TransportHandle } from "./transport";

export const KEYBOARD_USB_VENDOR_ID = 0x1d50;
export const KEYBOARD_USB_PRODUCT_ID = 0x615e;
const BAUD_RATE = 9600;

// The parts of the Web Serial interface used here (not in TypeScript's DOM library).
export interface WebSerialPort extends EventTarget {
  readonly readable: ReadableStream<Uint8Array>;
  readonly writable: WritableStream<Uint8Array>;
  open(options: { baudRate: number }): Promise<void>;
  close(): Promise<void>;
  getInfo(): { usbVendorId?: number; usbProductId?: number };
}
export interface WebSerial extends EventTarget {
  requestPort(options: { filters: Array<{ usbVendorId: number; usbProductId: number }> }): Promise<WebSerialPort>;
}

function webSerial(): WebSerial | undefined {
  return typeof navigator !== "undefined" ? (navigator as { serial?: WebSerial }).serial : undefined;
}

export function hasWebSerial(): boolean {
  return webSerial() !== undefined;
}

/** "<vendor>:<product>" in the browser's number format; an id the port does not report is empty. */
export function portLabel(info: { usbVendorId?: number; usbProductId?: number }): string {
  const show = (n?: number) => (n === undefined ? "" : n.toLocaleString());
  return `${show(info.usbVendorId)}:${show(info.usbProductId)}`;
}

export async function connectWebSerial(): Promise<TransportHandle> {
  const serial = webSerial();
  if (!serial) throw new Error("Web Serial is not available in this browser");
  const port = await serial.requestPort({
    filters: [{ usbVendorId: KEYBOARD_USB_VENDOR_ID, usbProductId: KEYBOARD_USB_PRODUCT_ID }],
  });
  try {
    await port.open({ baudRate: BAUD_RATE });
  } catch (error) {
    if (error instanceof Error && error.name === "NetworkError") {
      throw new Error(
        "Failed to open the serial port. Check the permissions of the device and verify it is not in use by another process.",
        { cause: error },
      );
    }
    throw error;
  }

  // The port's streams stay locked by this transport, so closing it never fails on a lock the
  // client holds: the client reads and writes through the two wrappers below.
  const portReader = port.readable.getReader();
  const portWriter = port.writable.getWriter();
  const readable = new ReadableStream<Uint8Array>({
    async pull(controller) {
      const { done, value } = await portReader.read();
      if (done) controller.close();
      else controller.enqueue(value);
    },
    cancel: (reason) => portReader.cancel(reason),
  });
  const writable = new WritableStream<Uint8Array>({
    write: (block) => portWriter.write(block),
    close: () => portWriter.close(),
    abort: (reason) => portWriter.abort(reason),
  });

  const abortController = new AbortController();
  const onAbort = async () => {
    abortController.signal.removeEventListener("abort", onAbort);
    serial.removeEventListener("disconnect", onDisconnect);
    await portWriter.close().catch(() => {});
    await portReader.cancel().catch(() => {});
    portWriter.releaseLock();
    portReader.releaseLock();
    await port.close().catch(() => {});
  };
  abortController.signal.addEventListener("abort", onAbort);

  const onDisconnect = (event: Event) => {
    if (event.target !== port && (event as Event & { port?: unknown }).port !== port) return;
    serial.removeEventListener("disconnect", onDisconnect);
    abortController.abort("serial-device-disconnected");
  };
  serial.addEventListener("disconnect", onDisconnect);

  return { label: portLabel(port.getInfo()), abortController, readable, writable };
}
