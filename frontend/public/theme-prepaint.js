// Runs before the application's script and style sheet, so a dark choice (or a dark
// system in "system" mode) never shows a light first frame. A separate file because the
// pages' content policy refuses inline scripts. Any failure leaves the light defaults.
(function () {
  try {
    var mode = "system";
    var stored = window.localStorage.getItem("kestrelon:theme-mode");
    if (stored) {
      var parsed = JSON.parse(stored);
      var candidate = parsed && parsed.state && parsed.state.mode;
      if (candidate === "light" || candidate === "dark" || candidate === "system") mode = candidate;
    }
    var root = document.documentElement;
    root.setAttribute("data-theme", mode);
    if (mode === "dark" || (mode === "system" && window.matchMedia("(prefers-color-scheme: dark)").matches)) {
      root.classList.add("dark");
    }
  } catch (ignored) {
    // Storage unavailable or unreadable: the applier sets the theme once the page runs.
  }
})();
