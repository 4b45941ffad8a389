// The tray's "断开键盘连接" against the real native side (tools/command-host, whose tray is the
// program's): the page takes the release as the user's disconnect and does not reconnect, until the
// user connects again; a pulled cable afterwards is reconnected as before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { chooseKeyboard, shot, teardown, tempDir } from "./support.mjs";
import { openNativePage, startCommandHost } from "./fixtures/command_host.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";

test("the tray's disconnect stays disconnected until the user connects again", { timeout: 300_000 }, async (t) => {
  const defer = teardown(t);
  const port = join(tempDir(defer, "dv-tray-sim-"), "kbd");
  const sim = startSim(["--link", port, "--unlocked"]);
  defer(() => sim.stop());
  await sim.ready;
  const home = tempDir(defer, "dv-tray-home-");
  const host = await startCommandHost({ args: ["--serial-port", port], env: { APPDATA: home } });
  defer(() => host.close());
  const { page, errors, eventsTaken } = await openNativePage(defer, host, { lang: "zh", clock: true });
  const device = page.locator(".dv-device-trigger");
  const row = page.locator("dialog.dv-connect").getByRole("option").filter({ hasText: port });
  const dialogOpen = page.locator("dialog.dv-connect[open]");
  const reconnecting = page.getByText("连接已断开，正在自动重连…");
  const reconnected = page.getByText("已自动重连");
  await chooseKeyboard(page, device, { row });

  const released = new Promise((resolve) => {
    const stop = host.onEvent((event) => event === "connection_disconnected" && (stop(), resolve()));
  });
  host.chooseTrayItem("disconnect");
  await dialogOpen.waitFor();
  // The clock runs on only once the page has heard the release: in the program, the word comes well
  // within the page's first reconnection delay, which the clock would otherwise skip at once.
  await released;
  await eventsTaken();
  const connects = host.count("serial_connect");
  await page.clock.runFor(10_000);
  await row.waitFor();
  assert.equal(host.count("serial_connect"), connects);
  assert.equal(await reconnecting.count(), 0);
  assert.equal(await reconnected.count(), 0);
  assert.equal(await device.count(), 0);
  await shot(page, "main-zh-light-tray-disconnected");
  assert.match(
    readFileSync(join(home, "DorvalinkStudio", "connection.log"), "utf8"),
    /\] release: 用户主动断开（托盘菜单或退出）\n/,
  );

  // The user's own connection again; then the cable is pulled and put back: that one reconnects.
  await chooseKeyboard(page, device, { row });
  await sim.command("unplug");
  await dialogOpen.waitFor();
  await sim.command("replug");
  await page.clock.runFor(2_000);
  await reconnected.waitFor();
  await device.waitFor();
  assert.deepEqual(errors, []);
});
