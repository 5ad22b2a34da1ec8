// The GTK backend in a real window (run under Xvfb; skipped without a display): an app
// page reaches the backend only through window.__kestrelon, and a page of another
// origin reaches nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_support.h"
#include "platform/gtk/testing.h"

namespace {

using platform::App;
using platform::Invocation;
using platform::Json;
using platform::Window;

constexpr const char* kWindowPage = R"(<!doctype html>
<html><head><script src="/app.js"></script><script>window.inlineRan = true;</script></head>
<body>app</body></html>)";

// Records what the page sees in order while it invokes a command, an unknown one and two
// whose arguments the bridge refuses.
constexpr const char* kWindowScript = R"(
window.seen = [];
const bridge = window.__kestrelon;
bridge.listen("tick", (event) => window.seen.push("tick:" + event.payload));
bridge.invoke("greet", { name: "Ada" }).then(
  (value) => window.seen.push("greet:" + value),
  (error) => window.seen.push("greet failed:" + error));
bridge.invoke("no_such_command").catch((error) => window.seen.push("unknown:" + error));
// Arguments the bridge cannot take are answered too, never left waiting.
bridge.invoke("greet", { name: "a\uD800b" }).catch((error) => window.seen.push("surrogate:" + error));
let deep = [];
for (let i = 0; i < 200; ++i) deep = [deep];
bridge.invoke("greet", { name: deep }).catch((error) => window.seen.push("deep:" + error));
)";

using gui_test::wait_for;

struct GuiWindow : ::testing::Test {
  void SetUp() override {
    if (!gui_test::has_display()) GTEST_SKIP() << "no display: run the GUI tests under xvfb-run";
  }

  // Builds the app with one window serving the two files, runs `steps` once the loop is
  // ready, and runs the loop until a step calls finish() or the time limit passes.
  void run(std::function<void(App&, std::shared_ptr<Window>)> steps) {
    platform::AppConfig config;
    config.identifier = "com.kestrelonhub.tests.gui";
    config.product_name = "Kestrelon";
    config.version = "0.5.48";
    platform::WindowRecord main;
    main.label = "main";
    main.size = {640, 480};
    config.windows = {main};
    config.assets = platform::map_assets({{"/index.html", {kWindowPage, "text/html"}},
                                          {"/app.js", {kWindowScript, "text/javascript"}}});

    platform::Builder builder;
    builder.on_command([this](App& app, Invocation& invocation) {
      invoked.push_back(invocation.command);
      if (invocation.command != "greet") return false;
      const std::string name = std::get<Json>(invocation.payload).value("name", "");
      app.emit("tick", 1);
      invocation.reply.resolve("hello " + name);
      app.emit("tick", 2);
      return true;
    });
    builder.setup([steps](App& app) -> std::expected<void, platform::Error> {
      auto window = app.window("main");
      if (!window) return std::unexpected(window.error());
      steps(app, *window);
      return {};
    });

    gui_test::run_app(std::move(builder), std::move(config));
  }

  std::vector<std::string> invoked;
};

const auto seen_all = [](const Json& value) { return value.is_array() && value.size() == 6; };

TEST_F(GuiWindow, AppPageInvokesCommandsAndHearsEventsInOrder) {
  Json seen;
  Json inline_ran;
  std::optional<std::string> pasted;
  run([&](App& app, std::shared_ptr<Window> window) {
    // Without a tray host (a bare X server) the tray keeps working, showing nothing.
    EXPECT_TRUE(app.tray().set_icon_png("\x89PNG"));
    EXPECT_TRUE(app.tray().set_menu({platform::MenuItem{"quit", "Quit"}}));
    EXPECT_TRUE(app.clipboard().write_text("copied"));
    app.clipboard().read_text([&](std::optional<std::string> text) { pasted = std::move(text); });
    wait_for(window, "window.seen", seen_all, [&, window] {
      (void)window->evaluate_script("window.seen", [&](auto value) { seen = value.value_or(nullptr); });
      (void)window->evaluate_script("typeof window.inlineRan", [&](auto value) {
        inline_ran = value.value_or(nullptr);
        app.request_exit(0);
      });
    });
  });
  // The answer is delivered between the events emitted before and after it.
  EXPECT_EQ(seen, (Json{"tick:1", "greet:hello Ada", "tick:2", "unknown:Command no_such_command not found",
                        "surrogate:Command greet refused: a text holds a lone surrogate (half of a UTF-16 pair), "
                        "which is not Unicode text",
                        "deep:Command greet refused: the arguments are nested deeper than 128 levels"}));
  EXPECT_EQ(inline_ran, Json("undefined")) << "the content policy must stop inline scripts";
  EXPECT_EQ(invoked, (std::vector<std::string>{"greet", "no_such_command"}));
  EXPECT_EQ(pasted, "copied");
}

TEST_F(GuiWindow, PageOfAnotherOriginHasNoBridge) {
  Json bridge_type;
  run([&](App& app, std::shared_ptr<Window> window) {
    wait_for(window, "window.seen", seen_all, [&, window] {
      const std::string token = *platform::gtk::testing::bridge_token(*window);
      ASSERT_TRUE(platform::gtk::testing::load_foreign_page(*window, "<p>outside</p>", "http://127.0.0.1/outside"));
      wait_for(window, "location.href", [](const Json& v) { return v == "http://127.0.0.1/outside"; }, [&, window, token] {
        // Even a well-formed message with the right token is refused from here.
        const std::string forge = "typeof window.__kestrelon === 'undefined' && window.webkit.messageHandlers.kestrelon"
                                  ".postMessage(JSON.stringify({token: " + Json(token).dump() +
                                  ", page: 'p', id: 1, name: 'forged', args: {}})), typeof window.__kestrelon";
        (void)window->evaluate_script(forge, [&, window](auto value) {
          bridge_type = value.value_or(nullptr);
          // Back on an app page, the bridge works again and the forged call never arrived.
          (void)window->navigate("index.html");
          wait_for(window, "window.seen", seen_all, [&] { app.request_exit(0); });
        });
      });
    });
  });
  EXPECT_EQ(bridge_type, Json("undefined"));
  EXPECT_EQ(invoked, (std::vector<std::string>{"greet", "no_such_command", "greet", "no_such_command"}));
}

}  // namespace
