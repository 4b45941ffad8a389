// The keymap editor in Chromium against the simulated keyboard (8 layers × 61 bindings) over a
// real pty, the page's native channel relayed from Node as the desktop program relays it:
//   connect → interactive view: from the start of the connection to the layer list and all key
//     caps drawn (handshake, lock state, layouts, keymap, first render);
//   one binding change: from the click on a key table tile until the keyboard acknowledged the
//     write and the edit was recorded (the undo button enabled again);
//   a full preset of 60 bindings (pasted as a share code): the 59 keys a preset may bind (61 positions
//     less the two layer-switch keys), each named, and the knob's rotation; from the click on "add as new
//     layer" until the rail shows the result, i.e. the layer was added, bound, named, verified and saved;
//   the macro manager with the keyboard's maximum of macros, each with its maximum of steps: from the
//     click on "manage macros" until every slot's row is drawn.
import { it } from "vitest";
// @ts-expect-error: a plain ES module shared with the browser flows
import { openEditor } from "../e2e/fixtures/editor_harness.mjs";
import { encodeShareCode } from "../src/editor/share/shareCode";
import type { LayerPreset } from "../src/editor/presets/schema";

const CONNECTS = 15;
const CHANGES = 40;
const APPLIES = 6; // the simulator starts with 2 layers and holds 8
const OPENS = 15;

function summary(name: string, times: number[]) {
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(
    `${name}: median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, min ${times[0].toFixed(1)} ms (n=${times.length})`,
  );
}

it("keymap editor timings", async () => {
  const { page, link, load, close } = await openEditor({ simArgs: ["--unlocked", "--layers", "8"] });
  try {
    const connects: number[] = [];
    const handshakes: number[] = [];
    for (let i = 0; i < CONNECTS; i++) {
      await load();
      const ms = await page.evaluate(async (port: string) => {
        const w = window as unknown as {
          editorE2E: { start(p: string, l: string): Promise<boolean>; marks: Record<string, number> };
        };
        const drawn = new Promise<number>((resolve) => {
          const check = () => {
            if (
              document.querySelectorAll(".dv-layer-row").length === 8 &&
              document.querySelectorAll(".dv-cap").length >= 58
            ) {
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
      const ms = await page.evaluate(
        ([c]: string[]) => {
          const tile = [...document.querySelectorAll<HTMLButtonElement>(".dv-tile")].find((b) =>
            b.title.endsWith(`· ${c}`),
          )!;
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
        },
        [code],
      );
      changes.push(ms);
    }
    summary("one binding change (click → keyboard acknowledged)", changes);
  } finally {
    await close();
  }
});

async function startEditor(page: import("playwright-core").Page, link: string) {
  await page.evaluate(
    (port: string) =>
      (window as unknown as { editorE2E: { start(p: string, l: string): Promise<boolean> } }).editorE2E.start(
        port,
        "zh",
      ),
    link,
  );
  await page.getByRole("listbox", { name: "键位层" }).waitFor();
}

it("preset apply timings", async () => {
  const preset: LayerPreset = {
    schema: 1,
    id: "bench",
    name: "Bench",
    source: "shared",
    keys: Array.from({ length: 61 }, (_, i) => i)
      .filter((i) => i !== 2 && i !== 4)
      .map((i) => ({
        keyPosition: i,
        behavior: "kp",
        param1: 0x070004 + (i % 26),
        param2: 0,
        label: `K${i}`,
        previewOnly: false,
      })),
    sensorBindings: [{ sensorIndex: 0, behavior: "enc_key_pair", param1: 0x0c00e9, param2: 0x0c00ea }],
  };
  const { page, link, close } = await openEditor({ simArgs: ["--unlocked", "--layers", "2"] });
  try {
    await startEditor(page, link);
    await page.getByRole("button", { name: "分享码导入" }).click();
    await page.locator(".dv-rail__import-area textarea").fill(encodeShareCode(preset));
    await page.getByRole("button", { name: "解析" }).click();
    const card = page.locator(".dv-preset-card--open");
    await card.getByRole("button", { name: "添加为新层" }).waitFor();
    const applies: number[] = [];
    for (let i = 0; i < APPLIES; i++) {
      applies.push(
        await card.evaluate(
          (el: Element) =>
            new Promise<number>((resolve, reject) => {
              const shown = () => el.querySelector(".dv-preset-result");
              const before = shown();
              const add = [...el.querySelectorAll("button")].find((b) => b.textContent?.includes("添加为新层"))!;
              const start = performance.now();
              const observer = new MutationObserver(() => {
                const result = shown();
                if (!result || result === before) return;
                observer.disconnect();
                if (result.classList.contains("dv-preset-result--ok")) resolve(performance.now() - start);
                else reject(new Error(result.textContent ?? "apply failed"));
              });
              observer.observe(el, { childList: true, subtree: true });
              add.click();
            }),
        ),
      );
    }
    summary("preset of 59 named keys and the knob: click → applied and saved", applies);
  } finally {
    await close();
  }
});

it("macro manager timings", async () => {
  const { page, link, close } = await openEditor({ simArgs: ["--unlocked", "--full"] });
  try {
    await startEditor(page, link);
    // A key of the main layer bound to a user macro, so that its picker offers the manager.
    await page.getByRole("button", { name: "第 17 键位" }).click();
    await page.locator(".dv-palette__button").click();
    await page.getByPlaceholder("搜索中文名、英文名或固件标识...").fill("user_macro");
    await page.locator('.dv-tile[title$="· user_macro"]').click();
    await page.getByRole("button", { name: "管理宏…" }).waitFor();
    const opens: number[] = [];
    for (let i = 0; i < OPENS; i++) {
      opens.push(
        await page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const manage = [...document.querySelectorAll("button")].find((b) => b.textContent === "管理宏…")!;
              const start = performance.now();
              const observer = new MutationObserver(() => {
                const rows = document.querySelectorAll("dialog[open] .dv-macro-row");
                if (rows.length < 16) return;
                observer.disconnect();
                resolve(performance.now() - start);
              });
              observer.observe(document.body, { childList: true, subtree: true });
              manage.click();
            }),
        ),
      );
      await page.keyboard.press("Escape");
      await page.locator("dialog[open]").waitFor({ state: "detached" });
    }
    summary("macro manager: click → all 16 slots drawn (16 × 32 steps)", opens);
  } finally {
    await close();
  }
});
