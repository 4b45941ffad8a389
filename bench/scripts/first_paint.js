// Added at the document's start by bench_startup, in the program's main window and in the bare window:
// reports {step: "painted"} to "dvprobe" once a header the page shows (one with a box) is in the
// document and a frame with it has been drawn (the second animation frame after it appeared).
// A header's box is asked for only once the page's stylesheets have loaded: asking earlier makes the
// engine lay out the unstyled document (every copy of the first screen in the default fonts), which
// no window draws and which left those fonts and their text shaping in the measured memory.
(() => {
  "use strict";
  const report = () =>
    window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step: "painted" }));
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(report));
  const failed = new WeakSet();
  const pendingSheet = () =>
    [...document.querySelectorAll('link[rel="stylesheet"]')].find((link) => !link.sheet && !failed.has(link));
  const header = () => [...document.querySelectorAll("header")].find((h) => h.getClientRects().length > 0);
  let done = false;
  const check = () => {
    if (done || !document.querySelector("header")) return;
    const sheet = pendingSheet();
    if (sheet) {
      sheet.addEventListener("load", check, { once: true });
      sheet.addEventListener(
        "error",
        () => {
          failed.add(sheet);
          check();
        },
        { once: true },
      );
      return;
    }
    if (!header()) return;
    done = true;
    watch.disconnect();
    painted();
  };
  const watch = new MutationObserver(check);
  // The boot script names the copy of the first screen that shows (once the page's font is there).
  watch.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-first-screen"] });
  check();
})();
