// The content policy the app's scheme serves, as WebKit enforces it in a real window (run
// under Xvfb; skipped without a display). Every address is on loopback, so the test needs
// no network: a load the policy allows fails quietly, one it refuses raises a violation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui_support.h"

namespace {

using platform::Json;

constexpr const char* kSchemePage = R"(<!doctype html>
<html><head><script src="/app.js"></script></head><body></body></html>)";

// Tries the allowed loads first, then the refused ones, whose violations arrive in order.
constexpr const char* kScript = R"(
window.violations = [];
document.addEventListener("securitypolicyviolation",
  (event) => window.violations.push(event.effectiveDirective + " " + event.blockedURI));
const image = (src) => { const img = document.createElement("img"); img.src = src; document.body.append(img); };
window.addEventListener("DOMContentLoaded", () => {
  image("https://127.0.0.1:1/reply.png");
  image("data:image/gif;base64,R0lGODlhAQABAAAAACw=");
  image(URL.createObjectURL(new Blob(["x"], { type: "image/png" })));
  fetch("http://127.0.0.1:1/ai/api/models").catch(() => {});
  fetch("https://127.0.0.2:1/elsewhere").catch(() => {});
  image("http://127.0.0.2:1/plain.png");
  image("https://127.0.0.3:1/outside.png");
  const script = document.createElement("script");
  script.src = "https://127.0.0.1:1/s.js";
  document.body.append(script);
});
)";

TEST(GuiContentPolicy, AllowsImagesAndConnectionsOfTheServiceHostsOnly) {
  if (!gui_test::has_display()) GTEST_SKIP() << "no display: run the GUI tests under xvfb-run";
  // The stand-in's origin stands for the service's hosts.
  ::setenv("KESTRELON_DEV_SERVICE", "http://127.0.0.1:1", 1);
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests.gui";
  config.windows = {platform::WindowRecord{.label = "main", .size = {640, 480}}};
  config.assets = platform::map_assets({{"/index.html", {kSchemePage, "text/html"}},
                                        {"/app.js", {kScript, "text/javascript"}}});
  Json violations;
  platform::Builder builder;
  builder.setup([&](platform::App& app) -> std::expected<void, platform::Error> {
    auto window = app.window("main");
    if (!window) return std::unexpected(window.error());
    gui_test::wait_for(*window, "window.violations", [](const Json& v) { return v.is_array() && v.size() >= 4; },
                       [&app, &violations, window = *window] {
                         // A moment more, for any late report of an allowed load.
                         gui_test::after(300, [&app, &violations, window] {
                           (void)window->evaluate_script("window.violations", [&](auto value) {
                             violations = value.value_or(nullptr);
                             app.request_exit(0);
                           });
                         });
                       });
    return {};
  });
  gui_test::run_app(std::move(builder), std::move(config));
  ::unsetenv("KESTRELON_DEV_SERVICE");
  EXPECT_EQ(violations, (Json{"connect-src https://127.0.0.2:1/elsewhere", "img-src http://127.0.0.2:1/plain.png",
                              "img-src https://127.0.0.3:1/outside.png", "script-src-elem https://127.0.0.1:1/s.js"}));
}

}  // namespace
