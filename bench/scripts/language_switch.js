// Added at the document's start by bench_language_switch in the program's main window: once the app's
// header is drawn, switches the language through the options menu as a person does, 60 times, and
// reports {step: "switched", n} to "dvprobe" after each switch has been drawn. After the 10th and the
// 60th it waits for the benchmark to read the web process's memory ({step: "read"} back).
(() => {
  "use strict";
  const post = (message) => window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify(message));
  const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const until = async (find) => {
    for (;;) {
      const found = find();
      if (found) return found;
      await frame();
    }
  };
  const choose = async (english) => {
    (await until(() => document.querySelector(".dv-header__menu-button"))).click();
    const label = english ? "English" : "中文";
    const item = await until(() =>
      [...document.querySelectorAll('[role="menu"]:not([hidden]) [role^="menuitem"]')].find((e) => e.textContent.trim().startsWith(label)),
    );
    item.click();
    const want = english ? "en" : "zh";
    await until(() => localStorage.getItem("ezadir-language") === want && !document.querySelector('[role="menu"]:not([hidden])'));
    await frame();
  };
  const run = async () => {
    // The connection dialog the app opens first is closed, as a person would (the guide was seen before).
    await until(() => document.querySelector("dialog[open]"));
    for (let dialog; (dialog = document.querySelector("dialog[open]")); ) {
      const close = [...dialog.querySelectorAll("button[aria-label]")].find((b) =>
        /关闭|Close/.test(b.getAttribute("aria-label")),
      );
      if (!close) throw new Error("a dialog without a close button: " + dialog.textContent.slice(0, 80));
      close.click();
      await until(() => !dialog.open || !dialog.isConnected);
    }
    for (let n = 1; n <= 60; n++) {
      await choose(localStorage.getItem("ezadir-language") !== "en");
      await post({ step: "switched", n });
    }
  };
  localStorage.setItem("dv.onboarding.v1", "1");
  window.addEventListener("load", () => run().catch((e) => post({ step: "failed", error: String(e) })));
})();
