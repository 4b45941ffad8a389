// What the JavaScript heap of the main window's first screen holds at idle. WebKitGTK gives a page no
// figure of its heap, so the same built pages load in headless Chromium as in bench_startup's bare
// window: each file with the program's content security policy, no native side, no Web Serial (WebKit
// has none), the monitor's address refused. After the app's first commit and `idle` seconds, a full
// garbage collection; then one line with the heap's used and total size and the document's counts.
// Not a benchmark on its own: bench_startup runs it.
//   node idle_heap.mjs <built pages folder> <content security policy> [idle seconds, default 10]
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { CONTENT_TYPES, launchChromium } from "../e2e/chromium.mjs";

const [dist, csp, idle = "10"] = process.argv.slice(2);
if (!dist || !csp) {
  console.error("idle_heap: needs the built pages folder and the content security policy");
  process.exit(2);
}
const ORIGIN = "http://localhost";
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, locale: "zh-CN" });
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "serial", { get: () => undefined }));
  await context.route("http://127.0.0.1:9753/**", (route) => route.abort("connectionrefused"));
  // The pages' files as the program serves them: from the built folder, each with the policy.
  await context.route(`${ORIGIN}/**`, async (route) => {
    const path = normalize(new URL(route.request().url()).pathname);
    const file = join(dist, path === "/" ? "index.html" : path);
    try {
      const body = await readFile(file);
      await route.fulfill({
        body,
        headers: {
          "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
          "Content-Security-Policy": csp,
          "X-Content-Type-Options": "nosniff",
        },
      });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/index.html`);
  await page.waitForFunction(() => !document.querySelector("#root > [data-first-screen]"), null, { timeout: 120_000 });
  await sleep(Number(idle) * 1000);
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize, totalSize } = await cdp.send("Runtime.getHeapUsage");
  const { documents, nodes, jsEventListeners } = await cdp.send("Memory.getDOMCounters");
  const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);
  console.log(
    `  JS heap of the first screen at idle (the pages in headless Chromium, ${idle} s, after a full collection): ` +
      `${mb(usedSize)} MB used of ${mb(totalSize)} MB; ${documents} documents, ${nodes} nodes, ` +
      `${jsEventListeners} listeners`,
  );
} finally {
  await browser.close();
}
