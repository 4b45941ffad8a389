import { afterEach, describe, expect, it, vi } from "vitest";
import { setBridge, type Bridge } from "../../src/bridge";
import { FakeBridge } from "../../src/bridge/fake";
import { connectAppSerial, send_data_frame } from "../../src/rpc/transport_serial";
import { LinkEndedError } from "../../src/rpc/errors";
import { available_transports } from "../../src/rpc/transport";
import { connectWebSerial, portLabel } from "../../src/rpc/transport_web_serial";
import { get_encoder } from "../../src/rpc/framing";
import { hex, streamOf } from "./helpers";

let previous: Bridge | undefined;
afterEach(() => {
  if (previous) setBridge(previous);
  previous = undefined;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function native(connectResult: unknown = 7) {
  const fake = new FakeBridge()
    .handle("transport_close", () => null)
    .handle("serial_connect", () => connectResult)
    .handle("transport_send_data", () => null);
  previous = setBridge(fake);
  return fake;
}

async function readAll(readable: ReadableStream<Uint8Array>) {
  const out: string[] = [];
  for (const reader = readable.getReader(); ;) {
    const { done, value } = await reader.read();
    if (done) return out;
    out.push(hex(value));
  }
}

describe("send_data_frame", () => {
  it.each([
    [1, "AB", "01 00 00 00 00 00 00 00 AB"],
    [4_294_967_297, "01", "01 00 00 00 01 00 00 00 01"],
    [0x0102_0304_0506, "", "06 05 04 03 02 01 00 00"],
  ])("id %d with %s", (id, block, body) => {
    const data = block ? Uint8Array.of(parseInt(block, 16)) : new Uint8Array();
    expect(hex(send_data_frame(id, data))).toBe(body);
  });
});

describe("application serial transport", () => {
  it("closes the active link first, then opens the port with the entry", async () => {
    const fake = native();
    const handle = await connectAppSerial({ id: "/dev/ttyACM1", label: "Dorva" });
    expect(handle.label).toBe("Dorva");
    expect(fake.calls.map((c) => [c.command, c.args])).toEqual([
      ["transport_close", {}],
      ["serial_connect", { id: "/dev/ttyACM1", label: "Dorva" }],
    ]);
  });

  it.each([
    [0, "Failed to connect"],
    [null, "Failed to connect"],
  ])("fails when serial_connect gives %s", async (result, message) => {
    const fake = native(result);
    await expect(connectAppSerial({ id: "x", label: "x" })).rejects.toThrow(message);
    expect(fake.listenerCount("connection_data")).toBe(0);
  });

  it("passes a rejection of serial_connect on unchanged", async () => {
    const fake = native();
    fake.handle("serial_connect", () => Promise.reject("连接失败：端口被占用"));
    await expect(connectAppSerial({ id: "x", label: "x" })).rejects.toBe("连接失败：端口被占用");
  });

  it("keeps bytes sent before serial_connect answered, and reads only its own connection", async () => {
    const fake = native();
    fake.handle("serial_connect", () => {
      fake.emit("connection_data", { connectionId: 6, data: [0x66] });
      fake.emit("connection_data", { connectionId: 7, data: [0xab, 0x01] });
      return 7;
    });
    const handle = await connectAppSerial({ id: "p", label: "p" });
    fake.emit("connection_data", { connectionId: 7, data: [0xad] });
    fake.emit("connection_data", { connectionId: 8, data: [0x88] });
    fake.emit("connection_disconnected", { connectionId: 8 });
    fake.emit("connection_data", { connectionId: 7, data: [0x02] });
    fake.emit("connection_disconnected", { connectionId: 7 });
    expect(await readAll(handle.readable)).toEqual(["AB 01", "AD", "02"]);
    expect(fake.listenerCount("connection_data")).toBe(0);
    expect(fake.listenerCount("connection_disconnected")).toBe(0);
  });

  it.each([
    ["a lost link", { connectionId: 7 }, false],
    ["the user's release outside the page", { connectionId: 7, byUser: true }, true],
  ])("tells whether the end was the user's: %s", async (_name, payload, byUser) => {
    const fake = native();
    const handle = await connectAppSerial({ id: "p", label: "p" });
    expect(handle.endedByUser?.()).toBe(false);
    fake.emit("connection_disconnected", { connectionId: 8, byUser: true });
    expect(handle.endedByUser?.()).toBe(false);
    fake.emit("connection_disconnected", payload);
    expect(await readAll(handle.readable)).toEqual([]);
    expect(handle.endedByUser?.()).toBe(byUser);
  });

  it("sends a frame for the payload AB as five calls, each with the id header", async () => {
    const fake = native(4_294_967_297);
    const handle = await connectAppSerial({ id: "p", label: "p" });
    fake.calls.length = 0;
    await streamOf([Uint8Array.of(0xab)])
      .pipeThrough(get_encoder())
      .pipeTo(handle.writable);
    expect(fake.calls.map((c) => hex(c.args as Uint8Array).slice(24))).toEqual(["AB", "", "AC", "AB", "AD"]);
    expect(
      fake.calls.every(
        (c) => c.command === "transport_send_data" && hex(c.args as Uint8Array).startsWith("01 00 00 00 01 00 00 00"),
      ),
    ).toBe(true);
  });

  it("takes a bare refusal of transport_send_data for the end of the link", async () => {
    // The native side refuses with null only when it no longer holds the link; its
    // "connection_disconnected" may still be on its way.
    const fake = native();
    fake.handle("transport_send_data", () => Promise.reject(null));
    const handle = await connectAppSerial({ id: "p", label: "p" });
    const writer = handle.writable.getWriter();
    const failure = await writer.write(Uint8Array.of(1)).catch((e) => e);
    expect(failure).toBeInstanceOf(LinkEndedError);
    expect(failure.message).toBe("No response");
    expect(await readAll(handle.readable)).toEqual([]);
    // Its end event, when it comes, still says whether the user ended it, also after the page's
    // clean-up aborted the link.
    handle.abortController.abort("cleanup");
    expect(handle.endedByUser?.()).toBe(false);
    fake.emit("connection_disconnected", { connectionId: 7, byUser: true });
    expect(handle.endedByUser?.()).toBe(true);
    expect(fake.listenerCount("connection_data")).toBe(0);
    expect(fake.listenerCount("connection_disconnected")).toBe(0);
  });

  it("stops waiting for a refused link's end event when the next link opens", async () => {
    const fake = native();
    fake.handle("transport_send_data", () => Promise.reject(null));
    const first = await connectAppSerial({ id: "p", label: "p" });
    await first.writable
      .getWriter()
      .write(Uint8Array.of(1))
      .catch(() => {});
    fake.handle("serial_connect", () => 8);
    await connectAppSerial({ id: "p", label: "p" });
    expect(fake.listenerCount("connection_disconnected")).toBe(1);
    fake.emit("connection_disconnected", { connectionId: 7, byUser: true });
    expect(first.endedByUser?.()).toBe(false);
  });

  it("passes a refusal with a text on as an Error", async () => {
    const fake = native();
    fake.handle("transport_send_data", () => Promise.reject("写失败"));
    const handle = await connectAppSerial({ id: "p", label: "p" });
    const failure = await handle.writable
      .getWriter()
      .write(Uint8Array.of(1))
      .catch((e) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.message).toBe("写失败");
  });

  it("on abort sends transport_close with its id and nothing else, then ends the reading side", async () => {
    const fake = native();
    const handle = await connectAppSerial({ id: "p", label: "p" });
    fake.emit("connection_data", { connectionId: 7, data: [1] });
    fake.calls.length = 0;
    handle.abortController.abort("bye");
    expect(await readAll(handle.readable)).toEqual(["01"]);
    expect(fake.calls).toEqual([{ command: "transport_close", args: { connectionId: 7 } }]);
    expect(fake.listenerCount("connection_data")).toBe(0);
  });
});

describe("transport list and Web Serial", () => {
  it("offers the application serial port and Bluetooth in the shell, nothing in a plain page", () => {
    native();
    expect(available_transports().map((t) => [t.label, t.channel, !!t.pick_and_connect])).toEqual([
      ["有线.改键口", "serial", true],
      ["蓝牙", "bluetooth", true],
    ]);
    setBridge(previous!);
    previous = undefined;
    expect(available_transports()).toEqual([]);
  });

  it("labels a port with its ids in the locale's number format", () => {
    expect(portLabel({ usbVendorId: 7504, usbProductId: 24926 })).toBe(
      `${(7504).toLocaleString()}:${(24926).toLocaleString()}`,
    );
    expect(portLabel({})).toBe(":");
  });

  function fakeSerial(openError?: Error) {
    const serial = new EventTarget() as EventTarget & { requestPort: unknown };
    const port = Object.assign(new EventTarget(), {
      readable: new ReadableStream<Uint8Array>() as ReadableStream<Uint8Array>,
      writable: new WritableStream<Uint8Array>() as WritableStream<Uint8Array>,
      open: vi.fn(async () => {
        if (openError) throw openError;
      }),
      close: vi.fn(async () => {}),
      getInfo: () => ({ usbVendorId: 7504, usbProductId: 24926 }),
    });
    serial.requestPort = vi.fn(async () => port);
    vi.stubGlobal("navigator", { serial });
    return { serial, port };
  }

  it("asks for the keyboard's USB ids at 9600 baud and aborts on its own disconnect only", async () => {
    const { serial, port } = fakeSerial();
    expect(available_transports().map((t) => t.label)).toEqual(["USB"]);
    const handle = await connectWebSerial();
    expect(serial.requestPort).toHaveBeenCalledWith({ filters: [{ usbVendorId: 7504, usbProductId: 24926 }] });
    expect(port.open).toHaveBeenCalledWith({ baudRate: 9600 });
    serial.dispatchEvent(new Event("disconnect")); // another port's event has another target
    expect(handle.abortController.signal.aborted).toBe(false);
    port.dispatchEvent(new Event("disconnect", { bubbles: true }));
    const event = Object.assign(new Event("disconnect"), { port });
    serial.dispatchEvent(event);
    expect(handle.abortController.signal.reason).toBe("serial-device-disconnected");
    await vi.waitFor(() => expect(port.close).toHaveBeenCalled());
  });

  it("relays bytes both ways and ends the reading side when aborted, with the client's locks held", async () => {
    const { port } = fakeSerial();
    let feed!: ReadableStreamDefaultController<Uint8Array>;
    const sent: string[] = [];
    port.readable = new ReadableStream<Uint8Array>({ start: (c) => void (feed = c) });
    port.writable = new WritableStream<Uint8Array>({ write: (b) => void sent.push(hex(b)) });
    const handle = await connectWebSerial();
    const reader = handle.readable.getReader();
    const writer = handle.writable.getWriter();
    feed.enqueue(Uint8Array.of(0xab, 0xad));
    expect(hex((await reader.read()).value!)).toBe("AB AD");
    await writer.write(Uint8Array.of(1, 2));
    expect(sent).toEqual(["01 02"]);
    handle.abortController.abort();
    expect((await reader.read()).done).toBe(true);
    await vi.waitFor(() => expect(port.close).toHaveBeenCalled());
  });

  it("explains a port that cannot be opened and keeps the browser's error", async () => {
    const cause = Object.assign(new Error("Failed to open serial port."), { name: "NetworkError" });
    fakeSerial(cause);
    const failure = await connectWebSerial().catch((e) => e);
    expect(failure.message).toMatch(/^Failed to open the serial port\. Check the permissions/);
    expect(failure.cause).toBe(cause);
  });
});
