// Run inside the real main window (DV_TEST_SCRIPT): opens the floating capsule as the dashboard's
// switch does. The shell's probe reports every settled call, so the test follows the rest there.
(() => {
  "use strict";
  const config = {
    alwaysOnTop: true,
    clickThrough: false,
    showTokens: true,
    showStates: true,
    collapsed: false,
    x: null,
    y: null,
  };
  window.__DV_IPC__.invoke("floating_toggle", { open: true, config }).catch(() => {});
})();
