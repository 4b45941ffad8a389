// Closing the main window where no tray host shows the program's icon, against the real native side
// (tools/command-host, whose close handling is the program's): while the simulated keyboard holds
// unsaved changes the page asks first, and a cancel keeps the program running; with nothing unsaved
// the close ends the program at once, with code 0.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { bindFirstLayerKey17ToMute, chooseKeyboard, shot, teardown, tempDir } from "./support.mjs";
import { openNativePage, startCommandHost } from "./fixtures/command_host.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";

test("closing the main window without a tray host asks while changes are unsaved", { timeout: 300_000 }, async (t) => {
  const defer = teardown(t);
  const port = join(tempDir(defer, "dv-close-sim-"), "kbd");
  const sim = startSim(["--link", port, "--unlocked"]);
  defer(() => sim.stop());
  await sim.ready;
  const host = await startCommandHost({ args: ["--serial-port", port], env: { APPDATA: tempDir(defer, "dv-close-") } });
  defer(() => host.close());
  const { page, errors } = await openNativePage(defer, host, { lang: "zh" });
  const layers = page.getByRole("grid", { name: "键位层" });
  await chooseKeyboard(page, layers, {
    row: page.locator("dialog.dv-connect").getByRole("option").filter({ hasText: port }),
  });

  // One key changed and not saved.
  await bindFirstLayerKey17ToMute(page, layers);
  await page.keyboard.press("Escape");
  assert.equal((await sim.state()).unsaved, true);

  host.setTrayHost(false);
  const question = new Promise((resolve) =>
    page.once("dialog", (dialog) => {
      resolve({ type: dialog.type(), message: dialog.message() });
      void dialog.dismiss();
    }),
  );
  host.requestClose();
  assert.deepEqual(await question, {
    type: "confirm",
    message: "键盘上还有未保存的键位修改。确定不保存就退出 Dorvalink Studio 吗？",
  });
  await host.called("main_window_close_answer", 2); // "asking", then "stay"
  assert.equal(await host.send({ cmd: "main_window_visible", args: {} }), true); // still running
  await shot(page, "main-zh-light-close-kept");

  await page.getByRole("button", { name: "保存" }).click();
  await page.getByText("已保存").waitFor();
  let asked = false;
  page.on("dialog", (dialog) => {
    asked = true;
    void dialog.dismiss();
  });
  host.requestClose();
  assert.equal(await host.exited, 0);
  assert.equal(host.count("main_window_close_answer"), 3); // "quit"
  assert.equal(asked, false);
  assert.deepEqual(errors, []);
});
