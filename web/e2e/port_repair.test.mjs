// The connection dialog on Linux when the keyboard's port is listed but closed to this user: the port
// repair is offered beside the busy row with the Linux texts (a password prompt and a udev rule, never a
// UAC prompt or ghost COM ports), and a program without its installed helper says the package is needed.
// Screenshots in both languages and themes, at the default and the minimum window size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, serveAndLaunch, shot, spilledOut, teardown } from "./support.mjs";

const REASON = "无权打开 /dev/ttyACM1：当前账户没有读写该串口的权限，请点「修复串口权限」后重试";
const CLOSED_PORT = {
  label: `Studio 改键口 · ${REASON}`,
  id: "/dev/ttyACM1",
  kind: "busy",
  busyReason: REASON,
  connected: false,
  busyCause: "noAccess",
};
const TEXTS = {
  en: {
    repair: "Repair port access (admin)",
    hint: "this account may not open its serial port",
    missing: "This repair needs the installed program",
    windowsOnly: ["UAC", "ghost"],
  },
  zh: {
    repair: "修复串口权限（管理员）",
    hint: "当前账户无权打开它的串口",
    missing: "此修复需要已安装的程序",
    windowsOnly: ["UAC", "残留"],
  },
};
const CASES = [
  { width: 1280, height: 720 },
  { width: 1024, height: 640 },
].flatMap((viewport) =>
  ["zh", "en"].flatMap((lang) => ["light", "dark"].map((theme) => ({ lang, theme, viewport, ...TEXTS[lang] }))),
);

test("port repair beside a port closed to this user", async (t) => {
  const defer = teardown(t);
  const { server, chromium } = await serveAndLaunch(defer);

  for (const c of CASES) {
    await t.test(`${c.lang} ${c.theme} ${c.viewport.width} × ${c.viewport.height}`, async () => {
      const { page, context, errors } = await openPage(chromium.browser, server.url, {
        native: {
          serial_list_devices: { value: [CLOSED_PORT] },
          serial_repair_needed: { value: true },
          serial_repair_ghosts: {
            reject: "The device helper is not installed (/usr/libexec/dorvalink-studio/dorvalink-device-helper)",
          },
        },
        storage: { "ezadir-language": c.lang, "dv.theme": c.theme },
        colorScheme: c.theme,
        viewport: c.viewport,
        locale: c.lang === "zh" ? "zh-CN" : "en-US",
      });
      defer(() => context.close());
      const dialog = page.locator("dialog[open]");
      const repair = dialog.getByRole("button", { name: c.repair });
      await repair.waitFor();
      await dialog.getByRole("option", { name: new RegExp(`${CLOSED_PORT.id}`) }).waitFor();
      const callout = dialog.locator(".dv-callout");
      assert.match(await callout.innerText(), new RegExp(c.hint));
      await shot(page, `port-repair-${c.lang}-${c.theme}-${c.viewport.width}`);

      await repair.click();
      await dialog.getByText(c.missing).waitFor();
      const text = await dialog.innerText();
      for (const word of c.windowsOnly) assert.ok(!text.includes(word), `"${word}" in: ${text}`);
      assert.deepEqual(await spilledOut(callout), []);
      await shot(page, `port-repair-missing-helper-${c.lang}-${c.theme}-${c.viewport.width}`);
      assert.deepEqual(errors, []);
    });
  }
});
