// Added at the document's start of the program's main window by bench_page_relay, behind a line that
// sets window.__dvRelay = {port, bytes, trips}: opens the port through the native serial link,
// relays blocks as the page's own link does (each block awaited before the next, every event's
// numbers turned into a Uint8Array), then makes round trips of 64 bytes, and reports
// {step: "relay", mbPerS, p50Us, p99Us} (or {step: "failed", error}) to "dvprobe".
(() => {
  "use strict";
  const { port, bytes, trips } = window.__dvRelay;
  const report = (step, data) =>
    window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step, ...data }));
  const until = (found) =>
    new Promise((resolve) => {
      const look = () => (found() ? resolve() : setTimeout(look, 50));
      look();
    });

  const run = async () => {
    // The app has drawn its own header (not the first screen drawn into the page): its own start
    // (which closes any old link) is over.
    await until(() => window.__DV_IPC__ && document.querySelector(".dv-app:not([data-first-screen]) header"));
    const ipc = window.__DV_IPC__;
    let id = 0;
    let received = 0;
    let waiting = null;
    await ipc.listen("connection_data", (payload) => {
      if (payload.connectionId !== id) return;
      received += Uint8Array.from(payload.data).length;
      if (waiting && received >= waiting.total) {
        const { resolve } = waiting;
        waiting = null;
        resolve();
      }
    });
    const receivedTotal = (total) =>
      received >= total ? Promise.resolve() : new Promise((resolve) => (waiting = { total, resolve }));
    id = Number(await ipc.invoke("serial_connect", { id: port }));
    const send = (size, fill) => {
      const body = new Uint8Array(8 + size).fill(fill);
      new DataView(body.buffer).setUint32(0, id % 0x1_0000_0000, true);
      new DataView(body.buffer).setUint32(4, Math.floor(id / 0x1_0000_0000), true);
      return ipc.invoke("transport_send_data", body);
    };

    const start = performance.now();
    for (let sent = 0; sent < bytes; sent += 1024) await send(1024, 0x5a);
    await receivedTotal(bytes);
    const mbPerS = bytes / 1e6 / ((performance.now() - start) / 1000);

    // The page's clock counts whole milliseconds: each sample is the mean of ten round trips.
    const samples = [];
    for (let i = 0; i < trips; i += 10) {
      const t = performance.now();
      for (let j = 0; j < 10; ++j) {
        const target = received + 64;
        await send(64, 0xab);
        await receivedTotal(target);
      }
      samples.push(((performance.now() - t) * 1000) / 10);
    }
    // The bare command round trip (page -> UI thread -> page) of a command answered on the spot.
    const calls = 500;
    const t0 = performance.now();
    for (let i = 0; i < calls; ++i) await ipc.invoke("floating_transparency_supported");
    const callUs = ((performance.now() - t0) * 1000) / calls;

    samples.sort((a, b) => a - b);
    const p50Us = samples[Math.floor(samples.length / 2)];
    const p99Us = samples[Math.min(samples.length - 1, Math.floor((samples.length * 99) / 100))];
    await ipc.invoke("transport_close", { connectionId: id });
    report("relay", { mbPerS, p50Us, p99Us, callUs });
  };
  run().catch((error) => report("failed", { error: String(error && error.stack ? error.stack : error) }));
})();
