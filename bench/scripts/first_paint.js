// Added at the document's start by bench_startup, in the program's main window and in the bare window:
// reports {step: "painted"} to "dvprobe" once a header the page shows (one with a box) is in the
// document and a frame with it has been drawn (the second animation frame after it appeared), then
// {step: "app-painted"} once the same holds for a header of the app's own: one outside the copy of
// the first screen drawn at build time (the bare window's page has no such copy, so both come at once).
// A header's box is asked for only once the page's stylesheets have loaded: asking earlier makes the
// engine lay out the unstyled document (every copy of the first screen in the default fonts), which
// no window draws and which left those fonts and their text shaping in the measured memory.
(() => {
  "use strict";
  const report = (step) => window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step }));
  const painted = (step) => requestAnimationFrame(() => requestAnimationFrame(() => report(step)));
  const failed = new WeakSet();
  const pendingSheet = () =>
    [...document.querySelectorAll('link[rel="stylesheet"]')].find((link) => !link.sheet && !failed.has(link));
  const shown = (header) => header.getClientRects().length > 0;
  const headers = () => [...document.querySelectorAll("header")];
  const steps = [
    { step: "painted", found: () => headers().some(shown) },
    { step: "app-painted", found: () => headers().some((h) => shown(h) && !h.closest("div[data-first-screen]")) },
  ];
  const check = () => {
    if (!steps.length || !document.querySelector("header")) return;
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
    while (steps.length && steps[0].found()) painted(steps.shift().step);
    if (!steps.length) watch.disconnect();
  };
  const watch = new MutationObserver(check);
  // The boot script names the copy of the first screen that shows (once the page's font is there).
  watch.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-first-screen"] });
  check();
})();
