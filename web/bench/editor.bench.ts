// The keymap editor in Chromium against the simulated keyboard (8 layers × 61 bindings) over a
// real pty, the page's native channel relayed from Node as the desktop program relays it:
//   connect → interactive view: from the start of the connection to the layer list and all key
//     caps drawn (handshake, lock state, layouts, keymap, first render);
//   one binding change: from the click on a key table tile until the keyboard acknowledged the
//     write and the edit was recorded (the undo button enabled again).
import { it } from "vitest";
// @ts-expect-error: a plain ES module shared with the browser flows
import { openEditor } from "../e2e/fixtures/editor_harness.mjs";

const CONNECTS = 15;
const CHANGES = 40;

function summary(name: string, times: number[]) {
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`${name}: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms (n=${times.length})`);
}

it("keymap editor timings", async () => {
  const { page, link, load, close } = await openEditor({ simArgs: ["--unlocked", "--layers", "8"] });
  try {
    const connects: number[] = [];
    const handshakes: number[] = [];
    for (let i = 0; i < CONNECTS; i++) {
      await load();
      const ms = await page.evaluate(async (port: string) => {
        const w = window as unknown as { editorE2E: { start(p: string, l: string): Promise<boolean>; marks: Record<string, number> } };
        const drawn = new Promise<number>((resolve) => {
          const check = () => {
            if (document.querySelectorAll(".dv-layer-row").length === 8 && document.querySelectorAll(".dv-cap").length >= 58) {
              observer.disconnect();
              resolve(performance.now());
            }
          };
          const observer = new MutationObserver(check);
          observer.observe(document.body, { childList: true, subtree: true });
        });
        const start = performance.now();
        await w.editorE2E.start(port, "zh");
        return [(await drawn) - start, w.editorE2E.marks.connected - start];
      }, link);
      connects.push(ms[0]);
      handshakes.push(ms[1]);
    }
    summary("connect → interactive view (8 layers × 61 keys)", connects);
    summary("  of which handshake and lock state", handshakes);

    await page.getByRole("button", { name: "第 17 键位" }).click();
    await page.locator(".dv-palette__name", { hasText: /^按键$/ }).waitFor();
    await page.getByRole("button", { name: /^键值 1:/ }).click();
    await page.getByPlaceholder("搜索中文名、英文名或 ZMK 键码...").fill("c_volume");
    const changes: number[] = [];
    for (let i = 0; i < CHANGES; i++) {
      const code = i % 2 === 0 ? "C_VOLUME_UP" : "C_VOLUME_DOWN";
      const ms = await page.evaluate(([c]: string[]) => {
        const tile = [...document.querySelectorAll<HTMLButtonElement>(".dv-tile")].find((b) => b.title.endsWith(`· ${c}`))!;
        const undo = document.querySelector<HTMLButtonElement>('button[aria-label="撤销"]')!;
        // The edit runner holds the undo button disabled while the write is in flight and enables it
        // once the keyboard acknowledged and the step was recorded.
        return new Promise<number>((resolve) => {
          let busySeen = undo.disabled;
          const start = performance.now();
          const observer = new MutationObserver(() => {
            if (undo.disabled) busySeen = true;
            else if (busySeen) {
              observer.disconnect();
              resolve(performance.now() - start);
            }
          });
          observer.observe(undo, { attributes: true, attributeFilter: ["disabled"] });
          tile.click();
        });
      }, [code]);
      changes.push(ms);
    }
    summary("one binding change (click → keyboard acknowledged)", changes);
  } finally {
    await close();
  }
});
