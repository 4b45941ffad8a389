// Run inside the real main window (DV_TEST_SCRIPT): connects through the connection dialog like a
// user, to the port given with --serial-port or, when window.__dvFlowChannel is "bluetooth", to the
// first Bluetooth keyboard, and reports each stage through the "dvprobe" handler as {step, ...}. It
// never gives up on its own: the test bounds every wait.
(() => {
  "use strict";
  const report = (step, data) =>
    window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step, ...data }));

  const until = (found) =>
    new Promise((resolve) => {
      const look = () => {
        const value = found();
        if (value) resolve(value);
        else setTimeout(look, 100);
      };
      look();
    });
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  const run = async () => {
    const bluetooth = window.__dvFlowChannel === "bluetooth";
    if (bluetooth) {
      const channel = await until(() =>
        [...document.querySelectorAll('dialog.dv-connect [role="radio"]')].find((r) => r.textContent.includes("蓝牙")),
      );
      channel.click();
    }
    const findRow = () =>
      [...document.querySelectorAll('dialog.dv-connect [role="option"]')].find((o) => {
        const label = o.getAttribute("aria-label") || "";
        return bluetooth ? label.endsWith("（蓝牙）") : label.startsWith("CLI Port: ");
      });
    const row = await until(findRow);
    report("device-row", { label: row.getAttribute("aria-label"), id: row.querySelector(".dv-device__id")?.textContent });

    // The keyboard has 1 s to answer the handshake; on a very busy machine the answer can be later,
    // and the dialog then says the device did not answer. A user chooses the keyboard again.
    const noAnswer = () => [...document.querySelectorAll(".dv-toast")].find((t) => t.textContent.includes("没有应答"));
    const connectedDevice = () => {
      const dialog = document.querySelector("dialog.dv-connect");
      return (!dialog || !dialog.open) && document.querySelector(".dv-device-trigger");
    };
    let device;
    for (let attempt = 1; ; attempt++) {
      (await until(findRow)).click();
      device = await until(() => connectedDevice() || (noAnswer() && attempt < 5 ? "no-answer" : null));
      if (device !== "no-answer") break;
      report("no-answer", { attempt });
      noAnswer().querySelector("button").click();
      await until(() => !noAnswer());
    }
    report("connected", { device: device.textContent });

    const layers = await until(() => {
      const list = document.querySelector('[role="grid"][aria-label="键位层"]');
      return list && list.querySelector('[role="row"]') ? list : null;
    });
    await painted();
    report("keymap", {
      layers: [...layers.querySelectorAll('[role="row"]')].map((o) => o.textContent.trim()),
      // A key's name is its number as the panel shows it, then what it does.
      keys: [...document.querySelectorAll('button[aria-label^="第 "]')].filter((b) =>
        /^第 \d+ 键位(：|$)/.test(b.getAttribute("aria-label")),
      ).length,
    });

    // With window.__dvFlowThen: the test's own steps once the keymap is shown.
    if (window.__dvFlowThen) await window.__dvFlowThen({ report, until, painted });

    // With window.__dvFlowWatchLoss: each toast from now on, the dialog opening once the link ends, and
    // what the page and the program show once a reconnection would have begun and opened the port.
    if (!window.__dvFlowWatchLoss) return;
    const toasts = new WeakSet();
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll(".dv-toast"))
        if (!toasts.has(toast)) {
          toasts.add(toast);
          report("toast", { text: toast.textContent });
        }
    }).observe(document.body, { childList: true, subtree: true });
    await until(() => document.querySelector("dialog.dv-connect")?.open);
    report("dialog-reopened", {});
    // The page starts a reconnection FIRST_RECONNECT_DELAY_MS (1.5 s) after it lost the link. A timer of
    // that delay set now runs after the reconnection's own (timers of one delay run in the order they were
    // set): had it been scheduled, it has asked for the port list by then. Lists asked one after the other
    // from then on, one more than the reconnection's own steps up to the opened port (its list, the
    // opening), outlast them.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    let ports;
    for (let i = 0; i < 3; i++) ports = await window.__DV_IPC__.invoke("serial_list_devices", {});
    report("past-reconnection", { dialogOpen: document.querySelector("dialog.dv-connect")?.open === true, ports });
  };
  run().catch((error) => report("failed", { error: String(error && error.stack ? error.stack : error) }));
})();
