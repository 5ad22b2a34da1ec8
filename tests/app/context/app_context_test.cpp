/*
 * Builds the app's context from the fixture pages, turns it into the platform's configuration and
 * checks that from two sides. One test reads the fields of the configuration; another starts a
 * headless harness with it and calls platform operations from several windows to see which are
 * answered and which refused. Those calls share one harness, so their order matters, and the
 * recorded effects are checked only after the last of them. Version parsing is tested on its own.
 */
#include "app/context/app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/fixture_assets.h"
#include "platform/headless/harness.h"

namespace {

using app::context::AppContext;
using app::context::make_app_context;
using platform::Json;
using platform::headless::Harness;

// Gives each test its own context over the fixture site, so expectations about page content do not
// depend on the real front end.
AppContext fixture_context() {
  auto context = make_app_context(app::context::testing::fixture_site());
  EXPECT_TRUE(context) << context.error().message();
  return *context;
}

TEST(AppContext, ThePlatformIsBuiltFromTheFixedRecord) {
  const AppContext context = fixture_context();
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(context.version, (app::context::SemanticVersion{0, 5, 48}));
  const platform::AppConfig config = app::context::app_config(context);
  EXPECT_EQ(config.identifier, "com.kestrelonhub.app");
  EXPECT_EQ(config.product_name, "Kestrelon");
  EXPECT_EQ(config.version, "0.5.48");
  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"kestrelon"});
  ASSERT_EQ(config.windows.size(), 1U);
  const platform::WindowRecord& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Kestrelon");
  EXPECT_EQ(main.size, (platform::Size{1280, 820}));
  EXPECT_EQ(main.min_size, (platform::Size{800, 500}));
  EXPECT_FALSE(main.max_size);
  EXPECT_FALSE(main.center);

  ASSERT_TRUE(config.assets);
  // No file is stored for /settings, so the provider must fall back to the single page, whose text
  // contains "fixture page".
  const auto page = config.assets("/settings");
  ASSERT_TRUE(page);
  EXPECT_NE(page->bytes.find("fixture page"), std::string::npos);
}

// The grant as pages meet it: platform operations called from each window's page.
TEST(AppContext, PagesOfBothWindowsReachExactlyTheGrantedOperations) {
  // The dialog plugin is registered here, yet its open call is refused below: registering a plugin
  // does not grant its operations to a page.
  platform::Builder builder;
  builder.plugin(platform::Plugin::opener).plugin(platform::Plugin::deep_link).plugin(platform::Plugin::dialog);
  auto harness = Harness::create(std::move(builder), app::context::app_config(fixture_context()));
  harness->start();
  // The configuration has only the main window, so the other two are created by hand. The label
  // decides what a page may call: settings-viewer is refused even the calls that other windows are
  // granted.
  platform::WindowRecord floating;
  floating.label = "floating-chat";
  ASSERT_TRUE(harness->app().create_window(floating));
  platform::WindowRecord other;
  other.label = "settings-viewer";
  ASSERT_TRUE(harness->app().create_window(other));

  const Json kViewer = {{"label", "link-viewer-webview"}, {"url", "https://example.com/"}, {"x", 406}, {"y", 48},
                        {"width", 614}, {"height", 700}, {"dragDropEnabled", false}, {"acceptFirstMouse", false}};
  // Copies the viewer's arguments and changes only the URL, so a refusal of the copy can be due to
  // nothing but the URL.
  const auto with_url = [&](const char* url) {
    Json args = kViewer;
    args["url"] = url;
    return args;
  };
  // Here answered means that the operation succeeded; a refused call gets an answer too, but one
  // that holds an error.
  const struct {
    const char* window;
    const char* command;
    Json args;
    bool answered;
  } cases[] = {
      {"floating-chat", "plugin:window|start_dragging", Json::object(), true},
      {"main", "plugin:window|set_size", {{"width", 900}, {"height", 600}}, true},
      {"main", "plugin:app|version", Json::object(), true},
      {"floating-chat", "plugin:event|emit", {{"event", "ping"}}, true},
      {"main", "plugin:deep-link|get_current", Json::object(), true},
      {"main", "plugin:opener|open_url", {{"url", "https://example.com/help"}}, true},
      {"floating-chat", "plugin:opener|open_url", {{"url", "mailto:help@example.com"}}, true},
      {"main", "plugin:opener|open_url", {{"url", "tel:+15550100"}}, true},
      {"main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false},
      {"main", "plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, false},
      {"main", "plugin:shell|open", {{"path", "https://example.com"}}, false},
      {"main", "plugin:window|hide", Json::object(), false},
      {"main", "plugin:dialog|open", Json::object(), false},
      {"main", "plugin:opener|reveal_item_in_dir", {{"path", "/tmp"}}, false},
      {"settings-viewer", "plugin:window|start_dragging", Json::object(), false},
      {"settings-viewer", "plugin:app|version", Json::object(), false},
      // The link viewer's child view: the main window's only, and only for web pages.
      {"main", "plugin:webview|create", kViewer, true},
      {"main", "plugin:webview|set_size", {{"label", "link-viewer-webview"}, {"width", 500}, {"height", 400}}, true},
      {"main", "plugin:webview|close", {{"label", "link-viewer-webview"}}, true},
      {"main", "plugin:webview|create", with_url("file:///etc/passwd"), false},
      {"floating-chat", "plugin:webview|create", kViewer, false},
  };
  // The webview rows depend on their order: the view is created, resized and then closed under the
  // same label.
  for (const auto& c : cases) {
    auto answer = harness->call(c.window, c.command, c.args);
    // The outer result says whether the call came back at all, the inner one whether it was
    // granted. Only a failure of the outer one ends the test.
    ASSERT_TRUE(answer) << c.command << ": " << answer.error().message;
    EXPECT_EQ(answer->has_value(), c.answered)
        << c.window << " " << c.command << " " << c.args.dump() << " -> "
        << (answer->has_value() ? answer->value().dump() : answer->error().dump());
  }
  // Closing goes with its page, so there is no answer to wait for.
  ASSERT_TRUE(harness->invoke("floating-chat", "plugin:window|close"));
  // Lets the close request take effect before the window and the recorded effects are looked at.
  harness->run_until_idle();
  // Two windows asked to drag, but only the floating chat was allowed to, so a count of 2 would
  // mean that a refused call still took effect.
  EXPECT_EQ(harness->recorded().drags, 1);
  // The three granted URLs in the order of the cases; the file: and javascript: ones must not have
  // reached the opener.
  EXPECT_EQ(harness->recorded().opened_urls,
            (std::vector<std::string>{"https://example.com/help", "mailto:help@example.com", "tel:+15550100"}));
  // A closed window keeps its record in the harness, so the pointer stays valid and the destroyed
  // flag tells that it closed.
  ASSERT_NE(harness->window("floating-chat"), nullptr);
  EXPECT_TRUE(harness->window("floating-chat")->destroyed);
}

// Exactly three numbers are accepted. Refused are a missing or extra part, an empty part, a
// leading zero as in 0.05.48, a sign, a suffix and a leading blank.
TEST(AppContext, VersionsAreThreePlainNumbers) {
  EXPECT_EQ(app::context::parse_version("10.0.7"), (app::context::SemanticVersion{10, 0, 7}));
  for (const char* bad : {"", "0.5", "0.5.48.1", "0.05.48", "0.5.x", "0..48", "0.5.48-beta", " 0.5.48", "0.5.-1"}) {
    EXPECT_FALSE(app::context::parse_version(bad)) << bad;
  }
}

}  // namespace
