// Choosing the keyboard against the real native side (tools/command-host, whose serial link is the
// program's) and the simulated keyboard on a pty, when its handshake is not answered in time: the page
// says so and stays unconnected; the next choice connects and shows the key map, even when the late
// answer arrives on its link. Choosing the keyboard again while a handshake runs closes that handshake's
// link: only the outcome of the last choice is told.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { teardown, tempDir } from "./support.mjs";
import { openNativePage, startCommandHost } from "./fixtures/command_host.mjs";
import { startSim } from "./fixtures/keyboard_sim.mjs";

async function openWithSimulator(t, { clock = false } = {}) {
  const defer = teardown(t);
  const port = join(tempDir(defer, "dv-connect-sim-"), "kbd");
  const sim = startSim(["--link", port, "--unlocked", "--log"]);
  defer(() => sim.stop());
  await sim.ready;
  const host = await startCommandHost({
    args: ["--serial-port", port],
    env: { APPDATA: tempDir(defer, "dv-connect-") },
  });
  defer(() => host.close());
  const { page, errors } = await openNativePage(defer, host, { lang: "zh", clock });
  const dialog = page.locator("dialog.dv-connect");
  return {
    page,
    sim,
    errors,
    dialog,
    row: dialog.getByRole("option").filter({ hasText: port }),
    noAnswer: page.locator(".dv-toast").filter({ hasText: "设备没有应答" }),
    device: page.locator(".dv-device-trigger"),
    layers: page.getByRole("grid", { name: "键位层" }).getByRole("row"),
  };
}

const isDeviceInfo = (line) => line.startsWith("req ") && line.includes('"getDeviceInfo"');

describe("connecting against the real native side", { timeout: 300_000 }, () => {
  it("says a late handshake failed, stays unconnected, and the next choice shows the key map", async (t) => {
    const { sim, errors, dialog, row, noAnswer, device, layers } = await openWithSimulator(t);
    // The first answer is kept back until the next request: it comes only after the page gave up.
    await sim.command("hold 1");
    await row.click();
    await noAnswer.waitFor();
    assert.equal(await dialog.evaluate((d) => d.open), true);
    assert.equal(await device.count(), 0);

    // Chosen again: the first answer, still on its way, arrives on the new link before its own.
    await row.click();
    await layers.first().waitFor();
    assert.equal(await device.textContent(), "Dorvalink K60");
    assert.deepEqual(errors, []);
  });

  it("says nothing of a handshake that a reconnection attempt cut off, and reconnects", async (t) => {
    const { page, sim, errors, row, noAnswer, device, layers } = await openWithSimulator(t, { clock: true });
    await row.click();
    await layers.first().waitFor();
    // From here the page's clock moves only when the flow says: the user's handshake below cannot run
    // out of time, only be cut off by the reconnection attempt, which opens the port and so closes it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 500);
    await sim.command("unplug");
    await page.locator("dialog.dv-connect[open]").waitFor();
    await sim.command("silent on");
    await sim.command("replug");
    await page.clock.runFor(600); // the first reconnection attempt is due 1.5 s after the loss
    const asked = sim.next(isDeviceInfo);
    await row.click();
    await asked;
    await sim.command("silent off");
    await page.clock.runFor(900); // the attempt starts before the user's handshake runs out of time
    await page.getByText("已自动重连").waitFor();
    await device.waitFor();
    assert.equal(await noAnswer.count(), 0);
    assert.deepEqual(errors, []);
  });
});
