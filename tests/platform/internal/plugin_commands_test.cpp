// The platform's own page commands: routed apart from the application's, within the
// capability only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/harness.h"
#include "platform/internal/answer_text.h"
#include "platform/platform.h"

namespace {

using platform::Answer;
using platform::App;
using platform::Json;
using platform::headless::Harness;

// Starts a headless app with three windows whose rights differ: main has both capabilities,
// floating-chat only the default one, and viewer none. Tests send commands through call() and
// compare one string per answer, while app_commands shows what got through to the application's
// own handler.
struct PluginCommands : ::testing::Test {
  void SetUp() override {
    platform::AppConfig config;
    config.product_name = "Kestrelon";
    config.version = "0.5.48";
    for (const char* label : {"main", "floating-chat", "viewer"}) {
      platform::WindowRecord window;
      window.label = label;
      config.windows.push_back(window);
    }
    // Each entry gives a name, the windows it covers, the commands they may call and the URL
    // patterns they may open. deep-link|get_current is listed although its plugin is not added
    // below, so a listed command can still turn out not to exist.
    config.capabilities = {{"default",
                            {"main", "floating-chat"},
                            {"window|close", "window|inner_size", "event|emit", "app|version", "opener|open_url",
                             "shell|open", "deep-link|get_current"},
                            {"https://*", "mailto:*"}},
                           {"child-views",
                            {"main"},
                            {"webview|create", "webview|set_position", "webview|set_size", "webview|close"},
                            {}}};
    platform::Builder builder;
    builder.plugin(platform::Plugin::opener).plugin(platform::Plugin::shell);
    // Returning false disowns the command, which is then answered as not found. The name is
    // recorded first, so a test can tell a command that reached this handler from one that was
    // settled before it.
    builder.on_command([this](App&, platform::Invocation& invocation) {
      app_commands.push_back(invocation.command);
      return false;
    });
    harness = Harness::create(std::move(builder), config);
    harness->start();
  }

  // Folds the outcomes into one comparable string: text_of marks an answer as ok: or err:, and a
  // call that yields no answer at all starts with `no answer: `, so it cannot pass for a refusal
  // by the command.
  std::string call(const char* window, const char* command, Json args = Json::object()) {
    auto answer = harness->call(window, command, std::move(args));
    return answer ? text_of(*answer) : "no answer: " + answer.error().message;
  }

  std::unique_ptr<Harness> harness;
  std::vector<std::string> app_commands;
};

TEST_F(PluginCommands, CapabilityDecidesAndTheAppHandlerNeverSeesThem) {
  const struct {
    const char* window;
    const char* command;
    Json args;
    std::string answer;
  } cases[] = {
      {"main", "plugin:app|version", Json::object(), "ok:\"0.5.48\""},
      {"main", "plugin:window|inner_size", Json::object(), "ok:{\"width\":800,\"height\":600}"},
      {"main", "plugin:opener|open_url", {{"url", "https://example.com/a"}}, "ok:null"},
      {"main", "plugin:shell|open", {{"path", "mailto:someone@example.com"}}, "ok:null"},
      {"main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}},
       "err:\"url `file:///etc/passwd` is outside the opener scope of window `main`\""},
      {"main", "plugin:opener|open_url", {{"url", "http://example.com"}},
       "err:\"url `http://example.com` is outside the opener scope of window `main`\""},
      {"main", "plugin:opener|open_url", Json::object(),
       "err:\"invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
       "required key url\""},
      {"main", "plugin:window|set_position", Json::object(), "err:\"Command plugin:window|set_position not found\""},
      {"main", "plugin:window|hide", Json::object(), "err:\"Command plugin:window|hide not found\""},
      {"main", "plugin:window|set_size", {{"width", 1}, {"height", 1}},
       "err:\"plugin:window|set_size not allowed on window `main`\""},
      {"viewer", "plugin:app|version", Json::object(), "err:\"plugin:app|version not allowed on window `viewer`\""},
      // The deep-link plugin was not added.
      {"main", "plugin:deep-link|get_current", Json::object(), "err:\"Command plugin:deep-link|get_current not found\""},
      {"main", "app_command", Json::object(), "err:\"Command app_command not found\""},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.window, c.command, c.args), c.answer) << c.window << " " << c.command;

  // The plugin commands answered as not found are missing here too: the prefix alone keeps them
  // from the application's handler.
  EXPECT_EQ(app_commands, (std::vector<std::string>{"app_command"}));
  // Opens through opener and shell land in the same list, in call order, and the refused URLs
  // leave no entry.
  EXPECT_EQ(harness->recorded().opened_urls,
            (std::vector<std::string>{"https://example.com/a", "mailto:someone@example.com"}));
}

TEST_F(PluginCommands, ChildWebViewsOfTheCallingWindowFollowThePage) {
  const Json area = {{"label", "viewer"}, {"url", "https://a.test/"}, {"x", 406}, {"y", 48}, {"width", 614}, {"height", 700},
                     {"dragDropEnabled", false}, {"acceptFirstMouse", false}};
  // Copies area and lays the changes over it, so area itself stays as it was for the other cases.
  // merge_patch would remove a key whose change is null, so null cannot be passed as a value here.
  const auto with = [&](Json changes) {
    Json args = area;
    args.merge_patch(changes);
    return args;
  };
  const struct {
    const char* window;
    const char* command;
    Json args;
    std::string answer;
  } cases[] = {
      {"main", "plugin:webview|create", area, "ok:null"},
      {"main", "plugin:webview|create", with({{"label", "local"}, {"url", "file:///etc/passwd"}}),
       "err:\"a child web view cannot load `file:///etc/passwd`: only http and https URLs are shown\""},
      {"main", "plugin:webview|create", with({{"label", "local"}, {"x", 1.5}}),
       "err:\"invalid args `x` for command `plugin:webview|create`: invalid type: floating point, expected an "
       "integer from -2147483648 to 2147483647\""},
      {"main", "plugin:webview|create", Json{{"label", "bare"}},
       "err:\"invalid args `url` for command `plugin:webview|create`: command plugin:webview|create missing required "
       "key url\""},
      {"main", "plugin:webview|set_position", {{"label", "viewer"}, {"x", 500}, {"y", 60}}, "ok:null"},
      {"main", "plugin:webview|set_size", {{"label", "viewer"}, {"width", 520}, {"height", 0}},
       "err:\"a child web view's size must be positive\""},
      {"main", "plugin:webview|set_size", {{"label", "viewer"}, {"width", 520}, {"height", 640}}, "ok:null"},
      {"main", "plugin:webview|close", {{"label", "gone"}}, "err:\"window `main` has no child web view labelled `gone`\""},
      {"floating-chat", "plugin:webview|create", area, "err:\"plugin:webview|create not allowed on window `floating-chat`\""},
  };
  // The cases share one harness and their order matters: the first creates the view that the later
  // move and resize act on. The refused zero height comes before the accepted 520 by 640, so the
  // size checked below is from the last good call.
  for (const auto& c : cases) EXPECT_EQ(call(c.window, c.command, c.args), c.answer) << c.window << " " << c.command;

  const auto* viewer = harness->child_view("main", "viewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->position, (platform::Point{500, 60}));
  EXPECT_EQ(viewer->size, (platform::Size{520, 640}));
  // The refused creates for `local` and `bare` left nothing behind, so viewer is the only view
  // recorded.
  EXPECT_EQ(harness->window("main")->child_views.size(), 1U);
  EXPECT_EQ(call("main", "plugin:webview|close", {{"label", "viewer"}}), "ok:null");
  // The headless window keeps the record of a closed view and marks it, so the pointer taken
  // before the close can still be read.
  EXPECT_TRUE(viewer->closed);
  EXPECT_TRUE(app_commands.empty());
}

TEST_F(PluginCommands, PageEmitsReachEveryWindowAndCloseAsksFirst) {
  EXPECT_EQ(call("floating-chat", "plugin:event|emit", {{"event", "conv:changed"}, {"payload", {{"id", 7}}}}), "ok:null");
  harness->run_until_idle();
  // The event goes to its sender too, and to viewer, which has no capability: receiving an event
  // needs no right, only emitting it does.
  for (const char* window : {"main", "floating-chat", "viewer"}) {
    const auto& messages = harness->window(window)->messages;
    ASSERT_FALSE(messages.empty()) << window;
    // std::get throws if the first message is of another kind, so the event has to be the first
    // thing each window received.
    const auto& event = std::get<platform::PageEvent>(messages.front());
    EXPECT_EQ(event.event, "conv:changed");
    EXPECT_EQ(event.payload, (Json{{"id", 7}}));
  }

  // The answer has no page left to reach; the window is gone.
  auto closing = harness->invoke("floating-chat", "plugin:window|close");
  // invoke only starts the call and returns a handle for looking up the answer later. call() would
  // not fit here, since this close leaves no answer to read.
  ASSERT_TRUE(closing);
  harness->run_until_idle();
  EXPECT_TRUE(harness->window("floating-chat")->destroyed);
  EXPECT_FALSE(harness->answer(*closing));
}

}  // namespace
