// The keyboard view's layout in the main window against the simulated keyboard: the whole board
// (knob included) inside its card with "auto", the board's size unmoved while the key panel opens,
// the panel grown while a table is open with its header and every field of the binding in view, the
// category chips on one row, every key reachable at 200 % zoom, and at the minimum size the board, the
// key panel and the open rail one below the other with every preset in reach.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  chooseKeyboard,
  keyCapName,
  openSimPage,
  serveAndLaunch,
  settledBox,
  shot,
  spilledOut,
  teardown,
} from "./support.mjs";

const rect = (page, selector) => settledBox(page.locator(selector).first());

const capRects = (page) =>
  page.locator(".dv-cap").evaluateAll((caps) =>
    caps.map((c) => {
      const r = c.getBoundingClientRect();
      return { x: r.x, y: r.y, right: r.right, bottom: r.bottom };
    }),
  );

async function connect(page, lang) {
  await chooseKeyboard(page, page.getByRole("grid", { name: lang === "zh" ? "键位层" : "Keymap Layer" }));
  await page.locator(".dv-editor__panel--hint").waitFor();
  // The preset rail takes its column once the behaviours are read.
  await page.locator(".dv-editor__rail").waitFor();
}

test("keyboard view layout", async (t) => {
  const defer = teardown(t);
  const { server, chromium } = await serveAndLaunch(defer);

  await t.test("minimum window at 200 % zoom: every key can be scrolled into view and clicked", async () => {
    const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
      simArgs: ["--unlocked"],
      native: { serial_last_port: () => null },
      viewport: { width: 1024, height: 640 },
      zoom: 2,
    });
    await connect(page, "zh");
    await shot(page, "editor-layout-1024-zoom200");
    const caps = page.locator(".dv-cap:not(.dv-cap--blank)");
    const count = await caps.count();
    for (const i of [0, count - 1]) {
      await caps.nth(i).scrollIntoViewIfNeeded();
      await caps.nth(i).click();
      assert.equal(await caps.nth(i).getAttribute("aria-pressed"), "true");
    }
    assert.deepEqual(errors, []);
  });

  await t.test(
    "minimum window with a key chosen and the presets open: card, panel and rail apart, the last preset reachable",
    async () => {
      const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
        simArgs: ["--unlocked"],
        native: { serial_last_port: () => null },
        viewport: { width: 1024, height: 640 },
        lang: "en",
      });
      await chooseKeyboard(page, page.getByRole("grid", { name: "Keymap Layer" }));
      await page.getByRole("button", { name: keyCapName(16, "en") }).click();
      await page.getByRole("button", { name: "Expand presets" }).click();
      const last = page.locator(".dv-preset-card").last();
      await last.waitFor();
      await shot(page, "editor-layout-1024-en-key-and-rail");
      const card = await rect(page, ".dv-editor__keymap");
      const panel = await rect(page, ".dv-editor__panel");
      const rail = await rect(page, ".dv-editor__rail");
      assert.ok(card.bottom <= panel.y && panel.bottom <= rail.y, JSON.stringify({ card, panel, rail }));
      // Scrolled into view (the rail's list or the editor scrolls), the card is the element found at its centre.
      const hit = await last.evaluate((el) => {
        el.scrollIntoView({ block: "center" });
        const r = el.getBoundingClientRect();
        return r.height > 0 && el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      });
      assert.ok(hit, "the last preset card is reachable");
      assert.deepEqual(errors, []);
    },
  );

  await t.test("minimum window, Chinese: no text of the sidebar is cut off", async () => {
    const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
      simArgs: ["--unlocked"],
      native: { serial_last_port: () => null },
      viewport: { width: 1024, height: 640 },
    });
    await chooseKeyboard(page, page.getByRole("grid", { name: "键位层" }));
    await page.locator(".dv-token-panel__title-text").waitFor();
    await shot(page, "editor-layout-1024-zh-sidebar");
    const cut = await page.locator(".dv-editor__sidebar *").evaluateAll((els) =>
      els
        .filter((el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
        .filter((el) => el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible")
        .map((el) => el.textContent),
    );
    assert.deepEqual(cut, []);
    assert.deepEqual(errors, []);
  });

  await t.test("the longest key names (15 bytes) stay inside their caps", async () => {
    const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
      simArgs: ["--unlocked", "--full"],
      native: { serial_last_port: () => null },
    });
    await chooseKeyboard(page, page.getByRole("grid", { name: "键位层" }));
    await page.locator(".dv-cap__content").first().waitFor();
    await rect(page, ".dv-layout__frame");
    await shot(page, "editor-layout-1280-longest-key-names");
    assert.deepEqual(await spilledOut(page.locator(".dv-cap")), []);
    assert.deepEqual(errors, []);
  });

  await t.test("key names on caps wrap between words, never inside one that fits a line", async () => {
    const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
      simArgs: ["--unlocked"],
      native: { serial_last_port: () => null },
      lang: "en",
    });
    await connect(page, "en");
    const names = ["TestName", "Test Name", "Volume Up", "Screenshot", "Ctrl+Alt", "五个汉字呀", "Mute 静音", "iPhone"];
    for (const [i, name] of names.entries()) {
      await page.getByRole("button", { name: keyCapName(i + 5, "en") }).click();
      const field = page.getByPlaceholder("e.g. Up");
      await field.fill(name);
      await field.press("Enter");
      await page.locator(".dv-cap strong").filter({ hasText: name }).waitFor();
    }
    await page.getByRole("status").filter({ hasText: /^$/ }).waitFor();
    await rect(page, ".dv-layout__frame");
    await shot(page, "editor-layout-1280-en-key-names-wrapped");
    // A word (a run of Latin letters, digits and signs between the places a line may break) drawn over more
    // than one line was broken inside; that is only right for a word wider than the cap even in 9 px type.
    const broken = await page.locator(".dv-cap strong").evaluateAll((names) =>
      names.flatMap((el) =>
        [...el.childNodes]
          .filter((node) => node.nodeType === Node.TEXT_NODE)
          .flatMap((node) =>
            [...node.textContent.matchAll(/[\x21-\x7e]+/g)].filter((w) => {
              const range = document.createRange();
              range.setStart(node, w.index);
              range.setEnd(node, w.index + w[0].length);
              if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size < 2) return false;
              const probe = document.createElement("span");
              probe.textContent = w[0];
              probe.style.cssText = "position:absolute;white-space:nowrap;font-size:9px";
              el.append(probe);
              const wide = probe.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width;
              probe.remove();
              return wide <= 1;
            }),
          )
          .map((w) => `${w[0]} in "${el.textContent}"`),
      ),
    );
    assert.deepEqual(broken, []);
    assert.deepEqual(await spilledOut(page.locator(".dv-cap")), []);
    assert.deepEqual(errors, []);
  });

  await t.test("the layer list stays put while the token panel's status changes", async () => {
    const { page, context, errors } = await openSimPage(chromium.browser, server.url, defer, {
      simArgs: ["--unlocked"],
      native: { serial_last_port: () => null },
    });
    // The monitor answers, then stops answering, then answers again.
    let up = false;
    const live = {
      mode: "auto",
      harness: "claude",
      layer: 1,
      win: 2,
      states: [1, 2, 0, 0],
      tokens_today: { claude: 5000 },
      // With new tokens the panel shows its tallest form: the total, the line of new tokens and the slots.
      tokens_today_new: { claude: 1200 },
    };
    await context.route("http://127.0.0.1:9753/**", (route) =>
      up
        ? route.fulfill({
            headers: { "content-type": "application/json", "access-control-allow-origin": "*" },
            body: JSON.stringify(live),
          })
        : route.abort("connectionrefused"),
    );
    await chooseKeyboard(page, page.getByRole("grid", { name: "键位层" }));
    const dot = page.locator(".dv-token-panel .dv-status-dot");
    const layers = () => rect(page, '[role="grid"][aria-label="键位层"]');
    const tops = [];
    for (const [next, label] of [
      [false, "监控未运行"],
      [true, "监控数据正常"],
      [false, "监控未运行"],
    ]) {
      up = next;
      await dot.and(page.locator(`[aria-label="${label}"]`)).waitFor({ timeout: 20_000 });
      tops.push((await layers()).y);
    }
    assert.deepEqual(new Set(tops).size, 1, JSON.stringify(tops));
    assert.deepEqual(errors, []);
  });

  await t.test("a layer added at the end of a list longer than the sidebar is selected in view", async () => {
    const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
      simArgs: ["--unlocked", "--layers", "7"],
      native: { serial_last_port: () => null },
    });
    const layers = page.getByRole("grid", { name: "键位层" });
    await chooseKeyboard(page, layers);
    await page.getByRole("button", { name: "新增层" }).click();
    const added = layers.getByRole("row").nth(7);
    await added.and(page.locator('[aria-selected="true"]')).waitFor();
    await page.waitForFunction(() => {
      const row = document.querySelector('[role="grid"] [aria-selected="true"]')?.getBoundingClientRect();
      const sidebar = document.querySelector(".dv-editor__sidebar").getBoundingClientRect();
      return row && row.top >= sidebar.top - 1 && row.bottom <= sidebar.bottom + 1;
    });
    await shot(page, "editor-layout-1280-layer-added");
    assert.deepEqual(errors, []);
  });

  await t.test(
    "1280 × 720, English: board inside its card, steady while the panel opens, chips on one row",
    async () => {
      const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
        simArgs: ["--unlocked"],
        native: { serial_last_port: () => null },
        lang: "en",
      });
      await connect(page, "en");
      const card = await rect(page, ".dv-editor__keymap");
      const before = await rect(page, ".dv-layout__frame");
      for (const cap of await capRects(page)) {
        assert.ok(
          cap.x >= card.x && cap.right <= card.right && cap.y >= card.y && cap.bottom <= card.bottom,
          JSON.stringify({ cap, card }),
        );
      }

      await page.getByRole("button", { name: keyCapName(16, "en") }).click();
      await page.locator(".dv-panel-head").waitFor();
      assert.deepEqual(await rect(page, ".dv-layout__frame"), before);
      await page.getByRole("button", { name: /^Key value 1:/ }).click();
      const chips = page.getByRole("group", { name: /categor/i });
      await chips.waitFor();
      await shot(page, "editor-layout-1280-en-key-table");
      const chipTops = await chips
        .getByRole("button")
        .evaluateAll((bs) => new Set(bs.map((b) => b.getBoundingClientRect().top)).size);
      assert.equal(chipTops, 1);
      // The first row of results is in view within the panel.
      const panel = await rect(page, ".dv-editor__panel");
      const firstTile = await rect(page, ".dv-table__grid .dv-tile");
      assert.ok(firstTile.bottom <= panel.bottom, JSON.stringify({ firstTile, panel }));
      // The English tiles name their keys by code ("C_VOLUME_DOWN"): every label is shown whole, in every category.
      const cut = [];
      for (const chip of await chips.getByRole("button").all()) {
        await chip.click();
        await page.locator(".dv-table__grid .dv-tile").first().waitFor();
        cut.push(
          ...(await page
            .locator(".dv-table__grid .dv-tile__label")
            .evaluateAll((labels) =>
              labels
                .filter((l) => l.scrollWidth > l.clientWidth + 1 || l.scrollHeight > l.clientHeight + 1)
                .map((l) => l.textContent),
            )),
        );
      }
      assert.deepEqual(cut, []);
      assert.deepEqual(errors, []);
    },
  );
  // The simulated keyboard's Mod-Tap key (Ctrl held, Esc tapped): position 53, key 53 in reading order.
  const variants = [
    [1280, 720],
    [1024, 640],
  ].flatMap(([width, height]) =>
    ["zh", "en"].flatMap((lang) => ["light", "dark"].map((colorScheme) => [width, height, lang, colorScheme])),
  );
  for (const [width, height, lang, colorScheme] of variants) {
    const name = `${width}-${lang}-${colorScheme}`;
    await t.test(
      `${width} × ${height}, ${lang}, ${colorScheme}: the key panel grows while a table is open`,
      async () => {
        const zh = lang === "zh";
        const { page, errors } = await openSimPage(chromium.browser, server.url, defer, {
          simArgs: ["--unlocked"],
          native: { serial_last_port: () => null },
          viewport: { width, height },
          lang,
          colorScheme,
        });
        await chooseKeyboard(page, page.getByRole("grid", { name: zh ? "键位层" : "Keymap Layer" }));
        await page.getByRole("button", { name: keyCapName(53, lang) }).click();
        const tap = page.locator(".dv-params > .dv-field--beside").nth(1);
        await tap.waitFor();
        await shot(page, `editor-layout-${name}-mod-tap`);
        const closed = await rect(page, ".dv-editor__panel");
        const rem = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
        assert.ok(closed.height <= 24 * rem + 0.5, JSON.stringify(closed));

        for (const [table, open, region] of [
          [
            "key-table",
            () => page.getByRole("button", { name: zh ? /^键值 1:/ : /^Key value 1:/ }).first(),
            zh ? "按键表" : "Key table",
          ],
          ["behaviors", () => page.locator(".dv-palette__button"), zh ? "行为表" : "Behavior table"],
        ]) {
          await open().click();
          await page.getByRole("region", { name: region }).waitFor();
          await shot(page, `editor-layout-${name}-${table}`);
          const panel = await rect(page, ".dv-editor__panel");
          const head = await rect(page, ".dv-panel-head");
          const card = await rect(page, ".dv-editor__keymap");
          const where = JSON.stringify({ table, panel, head, closed });
          assert.ok(panel.height > closed.height && panel.height <= 0.68 * height + 0.5, where);
          assert.ok(card.bottom <= panel.y, where);
          // The header in the window and in the panel's own box.
          assert.ok(head.y >= panel.y && head.bottom <= Math.min(panel.bottom, height), where);
          for (const cap of await capRects(page)) {
            assert.ok(
              cap.x >= card.x && cap.right <= card.right && cap.y >= card.y && cap.bottom <= card.bottom,
              where,
            );
          }
          if (width === 1280) {
            // Nothing to scroll to: every field of the binding, the Tap field among them, and the first row of
            // results lie in the panel's box (the results and the category chips scroll inside their own rows).
            const { scrolls, outside } = await page.locator(".dv-editor__panel").evaluate((p) => {
              const box = p.getBoundingClientRect();
              const controls = [...p.querySelectorAll("button, input, select")].filter(
                (c) => !c.closest(".dv-table__grid, .dv-table__categories"),
              );
              const first = p.querySelector(".dv-table__grid > *");
              return {
                scrolls: p.scrollHeight > p.clientHeight + 1,
                outside: [...controls, ...(first ? [first] : [])]
                  .filter((c) => {
                    const r = c.getBoundingClientRect();
                    return r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5;
                  })
                  .map((c) => c.getAttribute("aria-label") || c.textContent || c.tagName),
              };
            });
            assert.equal(scrolls, false, where);
            assert.deepEqual(outside, [], where);
          }
          await page.keyboard.press("Escape");
          await page.getByRole("region", { name: region }).waitFor({ state: "detached" });
        }
        // Every table closed: the panel is back within its resting size.
        assert.deepEqual(await rect(page, ".dv-editor__panel"), closed);
        assert.deepEqual(errors, []);
      },
    );
  }
});
