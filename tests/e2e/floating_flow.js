// Run inside the real main window (DV_TEST_SCRIPT): opens the floating capsule as the dashboard's
// switch does, with the settings the program holds. The shell's probe reports every settled call, so
// the test follows the rest there.
(() => {
  "use strict";
  const ipc = window.__DV_IPC__;
  ipc
    .invoke("floating_get_config")
    .then((config) => ipc.invoke("floating_toggle", { open: true, config }))
    .catch(() => {});
})();
