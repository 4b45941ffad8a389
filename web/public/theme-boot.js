// Runs before the stylesheets and the main script so the first paint already has the stored theme.
// A file of its own rather than an inline script: the page's content security policy allows only 'self'.
(function () {
  var root = document.documentElement;
  try {
    var preference = localStorage.getItem("dv.theme") || "system";
    var dark =
      preference === "dark" ||
      (preference === "system" && window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches);
    var theme = dark ? "dark" : "light";
    root.setAttribute("data-theme", theme);
    root.style.colorScheme = theme;
  } catch (e) {
    root.setAttribute("data-theme", "light");
  }
})();
