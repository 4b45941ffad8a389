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
  var show = function () {
    if (role !== "floating" && role !== "floating-detail") root.setAttribute("data-first-screen", lang + "-" + theme);
  };
  // The Chinese interface's font (the part of Noto Sans CJK SC its texts use) loads before any Chinese
  // text is laid out: text laid out while it loads would open the system's CJK fonts meanwhile, and
  // they stay in memory. The first screen shows once it is there, or failed to come (the system's
  // faces draw the same glyphs); the app waits for it as well.
  if (lang === "zh" && window.FontFace && document.fonts) {
    var faces = [
      ["./NotoSansCJKsc-Regular.otf", "100 549"],
      ["./NotoSansCJKsc-Bold.otf", "550 900"],
    ].map(function (face) {
      var font = new FontFace("Dorvalink CJK", "url(" + face[0] + ")", { weight: face[1] });
      document.fonts.add(font);
      return font.load();
    });
    Promise.all(faces).then(show, show);
  } else {
    show();
  }
})();
