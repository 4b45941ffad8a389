// Run inside the real main window (DV_TEST_SCRIPT): the page's side of a firmware flash and an
// installer download through the real native commands, against the test's download host and fake
// bootloader drive. Each stage is reported through the "dvprobe" handler as {step, ...}.
(() => {
  "use strict";
  const report = (step, data) =>
    window.webkit.messageHandlers.dvprobe.postMessage(JSON.stringify({ step, ...data }));
  const ipc = () => window.__DV_IPC__;
  const until = (found) =>
    new Promise((resolve) => {
      const look = () => (found() ? resolve(found()) : setTimeout(look, 100));
      look();
    });

  const run = async () => {
    await until(() => ipc());
    const firmware = JSON.parse(await ipc().invoke("fetch_firmware_manifest", {}));
    const image = firmware.files.find((f) => f.name === "merlo_kbd-nrfmicro_13-zmk.uf2");
    const data = await ipc().invoke("download_firmware_asset", { name: image.name, sha256: image.sha256 });
    report("asset", { version: firmware.version, length: data.length });

    const drive = await ipc().invoke("find_uf2_drive", {});
    const tampered = data.slice();
    tampered[600] ^= 1;
    const refusal = await ipc()
      .invoke("write_uf2_to_drive", { drive, data: tampered, sha256: image.sha256 })
      .then(() => "written", (text) => text);
    report("refused", { text: refusal });
    await ipc().invoke("write_uf2_to_drive", { drive, data, sha256: image.sha256 });
    report("written", { drive });

    const app = JSON.parse(await ipc().invoke("fetch_app_manifest", {}));
    const installer = app.platforms.linux.files[0];
    const progress = [];
    await ipc().listen("client_download_progress", (p) => progress.push(p));
    const saved = await ipc().invoke("client_download_installer", {
      platform: "linux",
      filename: installer.name,
      sha256: installer.sha256,
    });
    await until(() => progress.length && progress[progress.length - 1].percent === 100);
    report("installer", { saved, events: progress.length, last: progress[progress.length - 1] });
  };
  run().catch((error) => report("failed", { error: String(error && error.stack ? error.stack : error) }));
})();
