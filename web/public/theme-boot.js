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
  if (!window.FontFace || !document.fonts) {
    show();
    return;
  }
  // The interface font, Inter's Latin subset: naming its range lets other scripts (Chinese above all)
  // draw at once in other faces instead of waiting for this one. Latin text does not wait either
  // ("swap" rather than "fallback", whose block period left the first screen's Latin words blank on a
  // busy machine): it draws at once in "Inter Fallback" (main.css), scaled to Inter's metrics, so
  // nothing moves when Inter arrives. Loaded from here rather than from the style sheet, so that it is
  // on its way before the sheet is.
  var inter = new FontFace("Inter", "url(./Inter.woff2)", {
    weight: "100 900",
    display: "swap",
    unicodeRange:
      "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, " +
      "U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD",
  });
  document.fonts.add(inter);
  var interLoaded = inter.load();
  if (lang !== "zh") {
    show();
    return;
  }
  // The Chinese interface's font (the part of Noto Sans CJK SC its texts use) loads before any Chinese
  // text is laid out: text laid out while it loads would open the system's CJK fonts meanwhile, and
  // they stay in memory. The first screen shows once it is there, or failed to come (the system's
  // faces draw the same glyphs); the app waits for it as well. Inter, much smaller, comes meanwhile:
  // waiting for it too spares laying out and drawing the first screen's Latin words twice.
  var faces = [
    ["./NotoSansCJKsc-Regular.otf", "100 549"],
    ["./NotoSansCJKsc-Bold.otf", "550 900"],
  ].map(function (face) {
    var font = new FontFace("Dorvalink CJK", "url(" + face[0] + ")", { weight: face[1] });
    document.fonts.add(font);
    return font.load();
  });
  Promise.all(faces.concat(interLoaded)).then(show, show);
})();
