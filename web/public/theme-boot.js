// Runs before the stylesheets and the main script so the first paint already has the stored theme
// and language, and names the copy of the main window's first screen (drawn into index.html at build
// time) that shows until the app draws its own; the floating windows show none.
// A file of its own rather than an inline script: the page's content security policy allows only 'self'.
(function () {
  var root = document.documentElement;
  var theme = "light";
  var lang = "zh";
  try {
    var preference = localStorage.getItem("dv.theme") || "system";
    var dark =
      preference === "dark" ||
      (preference === "system" && window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
    theme = dark ? "dark" : "light";
    var stored = localStorage.getItem("ezadir-language");
    if (stored !== null && stored !== "zh") lang = "en";
  } catch (e) {
    // Storage refused: the defaults, as the app itself falls back to.
  }
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme;
  root.lang = lang === "zh" ? "zh-CN" : "en";
  var role = new URLSearchParams(window.location.search).get("window");
  if (role !== "floating" && role !== "floating-detail") root.setAttribute("data-first-screen", lang + "-" + theme);
})();
