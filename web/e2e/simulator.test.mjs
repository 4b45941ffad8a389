// The whole main window against the simulated keyboard on a real pseudo-terminal: the page's native
// channel is relayed from Node to the pty (the desktop program's relay stands in), so the page's RPC
// client, the connection flow and the editor talk to the simulator's firmware.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { chooseKeyboard, openSimPage, sharedBrowser, shot, teardown } from "./support.mjs";
import { simBinary } from "./fixtures/keyboard_sim.mjs";

const shared = sharedBrowser();

/** A main window whose device list holds the simulator's port (a stable link to its current pty). */
const openWithSimulator = (t, { lang = "zh", colorScheme = "light", simArgs = [] } = {}) =>
  openSimPage(shared.chromium.browser, shared.server.url, teardown(t), { lang, colorScheme, simArgs });

const row = (page) => page.getByRole("option", { name: /^Dorvalink K60（/ });
const layers = (page, lang) => page.getByRole("grid", { name: lang === "zh" ? "键位层" : "Keymap Layer" });

describe(
  "main window with the simulated keyboard",
  { skip: !existsSync(simBinary) && "keyboard simulator not built" },
  () => {
    it("connects a locked keyboard, waits for the unlock, then shows its keymap", async (t) => {
      const { page, sim } = await openWithSimulator(t);
      await chooseKeyboard(page, page.locator("dialog.dv-unlock[open]"), { row: row(page) });
      await page.keyboard.press("Escape");
      assert.equal(await page.locator("dialog.dv-unlock").evaluate((d) => d.open), true);
      await sim.command("unlock");
      await page.waitForFunction(() => !document.querySelector("dialog.dv-unlock").open);
      await layers(page, "zh").waitFor();
      await shot(page, "main-zh-light-connected-keymap");
    });

    it("reconnects on its own when the keyboard is plugged back in", async (t) => {
      const { page, sim } = await openWithSimulator(t, { lang: "en", colorScheme: "dark", simArgs: ["--unlocked"] });
      await chooseKeyboard(page, layers(page, "en"), { row: row(page) });
      await shot(page, "main-en-dark-connected-keymap");
      await sim.command("unplug");
      await page.locator("dialog.dv-connect[open]").waitFor();
      await page.getByText("Connection lost — reconnecting automatically…").waitFor();
      await sim.command("replug");
      await page.getByText("Reconnected automatically").waitFor({ timeout: 10000 });
      await layers(page, "en").waitFor();
    });
  },
);
