// The capsule and the task card in Chromium, each page in its own window-sized view with a fake
// native side, the monitor's "/live" answered by the test, and the card fed with what the capsule
// handed over, as the native side would.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { DEFAULT_FLOATING_CONFIG, openPage, sharedBrowser, shot } from "./support.mjs";

const shared = sharedBrowser();

const LIVE = {
  mode: "auto",
  harness: "claude",
  harness_label: "Claude",
  layer: 3,
  mapped: true,
  states: [1, 2, 0, 3],
  win: 3,
  tasks: [
    {
      id: "t1",
      title: "Refactor the <b>link</b> layer",
      project: "studio",
      activity: "Running the tests",
      updated: "10:41",
    },
    { id: "t2", title: "Write the release notes", project: "docs", activity: "Done", updated: "2026-01-02 10:12:09" },
    { id: "t3" },
  ],
  tokens_today: { claude: 1234567 },
  sources: { claude: { ok: true, error: "" } },
  banner: "",
  updated: "2026-01-02 10:42:00",
};

const environment = (cursor = { x: 900, y: 500 }) => ({
  cursor,
  monitors: [{ area: { x: 0, y: 0, width: 1920, height: 1040 }, scale: 1 }],
  placement: null,
  window: { x: 1772, y: 24, width: 124, height: 42 },
  scale: 1,
});

const capsuleAnswers = {
  floating_get_config: { value: DEFAULT_FLOATING_CONFIG },
  floating_transparency_supported: { value: true },
  floating_get_environment: { value: environment() },
  floating_apply_frame: { value: null },
  floating_save_placement: { value: null },
  floating_update_detail: { value: null },
  activate_slot: { value: null },
};

async function openCapsule({ lang = "zh", theme = "light" } = {}) {
  const opened = await openPage(shared.chromium.browser, `${shared.server.url}index.html?window=floating`, {
    native: capsuleAnswers,
    storage: { "ezadir-language": lang, "dv.theme": theme },
    viewport: { width: 124, height: 42 },
  });
  await serveLive(opened.context);
  await opened.page.reload();
  return opened;
}

async function serveLive(context, body = LIVE) {
  await context.route("http://127.0.0.1:9753/live", (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      body: JSON.stringify(body),
      headers: { "Access-Control-Allow-Origin": "*" },
    }),
  );
}

const calls = (page, command) =>
  page.evaluate((c) => window.__fakeIpc.calls.filter((x) => x.command === c).map((x) => x.args), command);

async function lastDetail(page) {
  const updates = await calls(page, "floating_update_detail");
  return updates.at(-1)?.detail ?? null;
}

async function openCard(request, { lang = "zh" } = {}) {
  const opened = await openPage(shared.chromium.browser, `${shared.server.url}index.html?window=floating-detail`, {
    native: { floating_get_detail: { value: request }, floating_detail_action: { value: null } },
    storage: { "ezadir-language": lang },
    viewport: { width: request.frame.width, height: request.frame.height },
  });
  return opened;
}

describe("capsule", () => {
  it("opens the card 180 ms after the pointer rests on a slot, and the card shows the task as text", async () => {
    const { page, context: ctx, errors } = await openCapsule();
    await page.getByRole("button", { name: "任务 1 · 运行" }).waitFor();
    await page.waitForFunction(() => window.__fakeIpc.count("floating_save_placement") === 1);
    // The installed clock follows real time until it is paused; a busy machine must not move it.
    await page.clock.install();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.getByRole("button", { name: "任务 1 · 运行" }).hover();
    await page.clock.runFor(150);
    assert.equal(await lastDetail(page), null, "not yet: the hover delay has not passed");
    await page.clock.runFor(60);
    await page.waitForFunction(() =>
      window.__fakeIpc.calls.some((c) => c.command === "floating_update_detail" && c.args.detail),
    );
    await page.clock.resume(); // the card is shown one frame after the window answers
    await page.waitForFunction(() =>
      window.__fakeIpc.calls.some((c) => c.command === "floating_update_detail" && c.args.detail?.view.visible),
    );
    const detail = await lastDetail(page);
    assert.equal(detail.view.model.title, "Refactor the <b>link</b> layer");
    // Below the capsule (1776, 28), centred on it but pulled inside the work area's 8 px margin, with
    // its 6 px shadow around: the card's 264 px square spans 1648…1912 × 71⅓…335⅓.
    assert.deepEqual(detail.frame, { x: 1642, y: 65, width: 276, height: 277 });

    const card = await openCard(detail);
    await card.page.getByRole("dialog", { name: "任务 1" }).waitFor();
    await card.page.waitForFunction(() => document.querySelector("#floating-task-detail")?.dataset.visible === "true");
    assert.equal(await card.page.locator("b").count(), 0, "the title is text, not markup");
    assert.deepEqual(await calls(card.page, "floating_detail_action"), [
      { action: "ready", revision: detail.revision },
    ]);
    assert.deepEqual(errors.concat(card.errors), []);
    await card.context.close();
    await ctx.close();
  });

  it("opens the card at once from the keyboard and the card takes the focus", async () => {
    const { page, context } = await openCapsule({ lang: "en" });
    await page.getByRole("button", { name: "Task 2 · Done" }).waitFor();
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() =>
      window.__fakeIpc.calls.some(
        (c) =>
          c.command === "floating_update_detail" && c.args.detail?.view.focusRequested && c.args.detail.view.visible,
      ),
    );
    const detail = await lastDetail(page);
    assert.equal(detail.view.model.slot, 0);
    const card = await openCard(detail, { lang: "en" });
    await card.page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Dock left");
    assert.deepEqual((await calls(card.page, "floating_detail_action"))[0], {
      action: "ready-focus",
      revision: detail.revision,
    });
    await card.context.close();
    await context.close();
  });

  it("docks to the near edge when dragged there and stores the placement", async () => {
    const { page, context } = await openCapsule();
    await page.getByRole("button", { name: "任务 1 · 运行" }).waitFor();
    await page.waitForFunction(() => window.__fakeIpc.count("floating_save_placement") === 1);
    await page.evaluate(
      (env) => window.__fakeIpc.set("floating_get_environment", { value: env }),
      environment({ x: 30, y: 500 }),
    );
    await page.mouse.move(20, 20);
    await page.mouse.down();
    await page.mouse.move(40, 25, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__fakeIpc.count("floating_save_placement") === 2);
    const saved = await calls(page, "floating_save_placement");
    assert.equal(saved[1].placement.edge, "left");
    assert.equal(saved[1].placement.x, 8);
    const frames = await calls(page, "floating_apply_frame");
    // The upright capsule (33⅓ × 116) with its 4 px shadow, outward to whole pixels.
    const { y } = saved[1].placement;
    assert.deepEqual(frames.at(-1).frame, {
      x: 4,
      y: Math.floor(y - 4),
      width: 42,
      height: Math.ceil(y + 120) - Math.floor(y - 4),
    });
    assert.equal(await calls(page, "activate_slot").then((c) => c.length), 0);
    await context.close();
  });

  it("is drawn in both themes and languages, with the card open", async () => {
    for (const theme of ["light", "dark"])
      for (const lang of ["zh", "en"]) {
        const { page, context } = await openCapsule({ theme, lang });
        await page.locator(".floating-slot").first().waitFor();
        await page.waitForFunction(() => window.__fakeIpc.count("floating_save_placement") === 1);
        await shot(page, `floating-capsule-${theme}-${lang}`);
        await page.locator(".floating-slot").nth(1).focus();
        await page.waitForFunction(() =>
          window.__fakeIpc.calls.some((c) => c.command === "floating_update_detail" && c.args.detail?.view.visible),
        );
        const detail = await lastDetail(page);
        assert.equal(detail.view.model.theme, theme);
        const card = await openCard(detail, { lang });
        await card.page.waitForFunction(
          () => document.querySelector("#floating-task-detail")?.dataset.visible === "true",
        );
        await shot(card.page, `floating-card-${theme}-${lang}`);
        // Each row of the list, label and value, is one line: the date is not broken over two.
        const rows = await card.page.locator(".floating-detail dd, .floating-detail dt").evaluateAll((cells) =>
          cells.map((cell) => {
            const range = document.createRange();
            range.selectNodeContents(cell);
            return { text: cell.textContent, lines: new Set([...range.getClientRects()].map((r) => r.top)).size };
          }),
        );
        assert.deepEqual(
          rows.filter((r) => r.lines !== 1),
          [],
          JSON.stringify(rows),
        );
        await card.context.close();
        await context.close();
      }
  });
});
