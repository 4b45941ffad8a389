// Added at the document's start by bench_startup, in the program's main window and in the bare window:
// reports {step: "painted"} to "dvprobe" once a header the page shows (one with a box) is in the
// document and a frame with it has been drawn (the second animation frame after it appeared).
(() => {
  "use strict";
  const report = () =>
    window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step: "painted" }));
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(report));
  const header = () => [...document.querySelectorAll("header")].find((h) => h.getClientRects().length > 0);
  if (header()) return painted();
  const watch = new MutationObserver(() => {
    if (!header()) return;
    watch.disconnect();
    painted();
  });
  watch.observe(document, { childList: true, subtree: true });
})();
