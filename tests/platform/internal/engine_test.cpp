// The application core through the headless backend: the command bridge, ordered
// delivery, the setup gate, managed state, window and run events.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/headless/harness.h"
#include "platform/internal/answer_text.h"
#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;
using platform::Answer;
using platform::App;
using platform::Invocation;
using platform::Json;
using platform::PageAnswer;
using platform::PageEvent;
using platform::PageMessage;
using platform::headless::Harness;

platform::WindowRecord record(std::string label) {
  platform::WindowRecord r;
  r.label = std::move(label);
  return r;
}

// The order matters to tests that index the list: windows[0] is main and windows[1] is
// floating-chat.
platform::AppConfig two_windows() {
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests";
  config.deep_link_schemes = {"kestrelon"};
  config.windows = {record("main"), record("floating-chat")};
  return config;
}

// "event:<name>=<payload>" or "answer:<ok|err>=<value>", in delivery order.
std::vector<std::string> seen(const platform::headless::WindowState& window) {
  std::vector<std::string> out;
  for (const PageMessage& m : window.messages) {
    if (const auto* e = std::get_if<PageEvent>(&m)) {
      out.push_back("event:" + e->event + "=" + e->payload.dump());
    } else {
      // A message that isn't an event must be an answer; std::get throws on anything else.
      const auto& a = std::get<PageAnswer>(m).answer;
      out.push_back(a ? "answer:ok=" + a->dump() : "answer:err=" + a.error().dump());
    }
  }
  return out;
}

// Calls made before start wait in a queue, setup runs first, and then they are served in the order
// they were made.
TEST(Engine, SetupHookRunsOnceBeforeAnyCommandIsServed) {
  std::vector<std::string> log;
  platform::Builder builder;
  builder.setup([&](App& app) -> std::expected<void, platform::Error> {
    log.push_back("setup with " + std::to_string(app.window_labels().size()) + " windows");
    return {};
  });
  builder.on_command([&](App&, Invocation& invocation) {
    log.push_back(invocation.command);
    invocation.reply.resolve(nullptr);
    return true;
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  // A window made by hand before start, so a page can already call.
  ASSERT_TRUE(harness->app().create_window(record("early-window")));
  auto first = harness->invoke("early-window", "first");
  auto second = harness->invoke("early-window", "second");
  harness->run_until_idle();
  // Running the loop before start serves nothing: the log is empty and the first call has no
  // answer yet.
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(harness->answer(*first));

  harness->start();
  // The second start must not run the setup hook again, or the log would hold a second setup line.
  harness->start();
  harness->run_until_idle();
  // Setup counts 3 windows: the two configured ones and early-window.
  EXPECT_EQ(log, (std::vector<std::string>{"setup with 3 windows", "first", "second"}));
  EXPECT_TRUE(harness->answer(*second));
}

TEST(Engine, EveryInvocationGetsExactlyOneAnswer) {
  platform::Builder builder;
  // Returning true takes the command; returning false without an answer yields the "not found"
  // error.
  builder.on_command([](App&, Invocation& invocation) {
    if (invocation.command == "twice") {
      // The first resolve settles the call, and the second is ignored without an error.
      invocation.reply.resolve("first");
      invocation.reply.resolve("second");
      return true;
    }
    if (invocation.command == "silent") return true;  // taken, never answered
    // The exception doesn't escape the loop. The page gets a general failure that leaves out the
    // text "boom".
    if (invocation.command == "throws") throw std::runtime_error("boom");
    if (invocation.command == "async_drop") {
      // The invocation moves into the closure and dies with it unanswered on the other thread,
      // which must still produce an error for the page.
      std::thread([taken = std::move(invocation)] {}).join();
      return true;
    }
    if (invocation.command == "async") {
      // The reply outlives the handler call here, so the answer may come after the handler has
      // returned true.
      std::thread([taken = std::move(invocation)]() mutable { taken.reply.resolve("late"); }).detach();
      return true;
    }
    // The comma expression answers first and then yields false. The answer given stands, so no
    // "not found" error follows it.
    return invocation.command == "declined_after_answer" ? (invocation.reply.resolve(1), false) : false;
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  harness->start();

  // Names are matched exactly and quoted back unchanged: "Chat_send " keeps its trailing space,
  // hence the two spaces before "not found".
  const struct {
    const char* command;
    std::string answer;
  } cases[] = {
      {"twice", "ok:\"first\""},
      {"silent", R"(err:{"kind":"internal","detail":"command silent ended without an answer"})"},
      {"throws", R"(err:{"kind":"internal","detail":"command throws failed"})"},
      {"async_drop", R"(err:{"kind":"internal","detail":"command async_drop ended without an answer"})"},
      {"async", "ok:\"late\""},
      {"declined_after_answer", "ok:1"},
      {"chat_sendx", "err:\"Command chat_sendx not found\""},
      {"Chat_send ", "err:\"Command Chat_send  not found\""},
  };
  for (const auto& c : cases) {
    auto answer = harness->call("main", c.command);
    ASSERT_TRUE(answer) << c.command << ": " << answer.error().message;
    EXPECT_EQ(text_of(*answer), c.answer) << c.command;
  }
  harness->run_until_idle();
  // One answer message per call, nothing more.
  EXPECT_EQ(harness->window("main")->messages.size(), std::size(cases));
}

// Events and answers from the main thread and a worker reach a page in the order they were sent,
// with the answer holding its place among the events.
TEST(Engine, EventsAndAnswersShareOneOrder) {
  platform::Builder builder;
  builder.on_command([](App& app, Invocation& invocation) {
    app.emit("progress", 1);
    app.emit_to("main", "only-main", "x");
    // Answered from another thread after one more event from there.
    std::thread([&app, taken = std::move(invocation)]() mutable {
      app.emit("progress", 2);
      taken.reply.resolve("done");
      app.emit("progress", 3);
    }).detach();
    return true;
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  harness->start();
  harness->app().emit("before", nullptr);

  auto answer = harness->call("main", "work");
  ASSERT_TRUE(answer);
  // The call can return once the answer is in, before the last event is delivered. Waiting for
  // floating-chat's fourth message (before, then progress 1, 2 and 3) covers that gap.
  harness->run_until([&] { return harness->window("floating-chat")->messages.size() == 4; }, 5s);

  EXPECT_EQ(seen(*harness->window("main")),
            (std::vector<std::string>{"event:before=null", "event:progress=1", "event:only-main=\"x\"",
                                      "event:progress=2", "answer:ok=\"done\"", "event:progress=3"}));
  // The other window gets neither the emit_to event nor the answer, which belong to main.
  EXPECT_EQ(seen(*harness->window("floating-chat")),
            (std::vector<std::string>{"event:before=null", "event:progress=1", "event:progress=2",
                                      "event:progress=3"}));
}

struct Counter {
  int value = 0;
};
// Has no value at first, which gives the error case; the test adds one at the end.
struct NeverManaged {};

TEST(Engine, ManagedStateIsSharedByTypeAndAMissingTypeIsAnError) {
  platform::Builder builder;
  // Builds the Counter from the argument, so value starts at 5.
  builder.manage<Counter>(5);
  auto harness = Harness::create(std::move(builder), two_windows());
  App& app = harness->app();

  auto first = app.state<Counter>();
  ASSERT_TRUE(first);
  (*first)->value = 6;
  EXPECT_FALSE(app.manage<Counter>(7));  // the first value stays
  // The worker reads 6, the value written through the first handle, so both threads see the same
  // object and not a copy.
  std::thread([&] { EXPECT_EQ((*app.state<Counter>())->value, 6); }).join();

  auto missing = app.state<NeverManaged>();
  ASSERT_FALSE(missing);
  // The error names the type that was asked for, so a forgotten manage call can be found from the
  // message.
  EXPECT_NE(missing.error().message.find("NeverManaged"), std::string::npos) << missing.error().message;
  EXPECT_TRUE(app.manage<NeverManaged>());
  EXPECT_TRUE(app.state<NeverManaged>());
}

TEST(Engine, PreventedCloseKeepsTheWindowAndOthersClose) {
  std::vector<std::string> events;
  platform::Builder builder;
  // The event comes by mutable reference because the handler answers through it: setting prevent
  // on a close request keeps the window.
  builder.on_window_event([&](App&, platform::Window& window, platform::WindowEvent& event) {
    if (auto* close = std::get_if<platform::CloseRequested>(&event); close && window.label() == "main") {
      EXPECT_TRUE(window.hide());
      close->prevent = true;
    }
    if (std::holds_alternative<platform::Destroyed>(event)) events.push_back("destroyed:" + window.label());
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  harness->start();

  // False means the window was kept. It is now hidden but not destroyed, and the app still finds
  // it by its label.
  EXPECT_FALSE(harness->request_close("main"));
  EXPECT_FALSE(harness->window("main")->visible);
  EXPECT_FALSE(harness->window("main")->destroyed);
  ASSERT_TRUE(harness->app().window("main"));
  EXPECT_FALSE(*(*harness->app().window("main"))->is_visible());

  EXPECT_TRUE(harness->request_close("floating-chat"));
  EXPECT_TRUE(harness->window("floating-chat")->destroyed);
  // Once destroyed, a window can no longer be looked up by its label.
  EXPECT_FALSE(harness->app().window("floating-chat"));
  EXPECT_EQ(events, (std::vector<std::string>{"destroyed:floating-chat"}));
  EXPECT_FALSE(harness->exit_code());  // main still exists (hidden)
}

TEST(Engine, WindowEventsReachTheHandlerInOrder) {
  std::vector<std::string> events;
  platform::Builder builder;
  builder.on_window_event([&](App&, platform::Window& window, platform::WindowEvent& event) {
    // The event is a variant, and decay_t strips the const reference so its type can be compared.
    // The checks must be if constexpr, because members such as focused and theme exist in some
    // alternatives and not in others.
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          std::string name = window.label() + ":";
          if constexpr (std::is_same_v<E, platform::FocusChanged>) name += e.focused ? "focus" : "blur";
          if constexpr (std::is_same_v<E, platform::Resized>) name += "resized " + std::to_string(e.size.width);
          if constexpr (std::is_same_v<E, platform::ThemeChanged>) name += e.theme == platform::Theme::dark ? "dark" : "light";
          if constexpr (std::is_same_v<E, platform::CloseRequested>) name += "close";
          if constexpr (std::is_same_v<E, platform::Destroyed>) name += "destroyed";
          events.push_back(name);
        },
        event);
  });
  platform::AppConfig config = two_windows();
  // Leaves main as the one window that takes focus at start; otherwise floating-chat could add
  // focus events of its own.
  config.windows[1].focus = false;
  auto harness = Harness::create(std::move(builder), config);
  harness->start();
  harness->run_until_idle();  // main's initial focus
  // Focus moves as a pair of events, the blur of main first and then the focus of floating-chat.
  harness->set_focus("floating-chat", true);
  harness->resize("main", {900, 700});
  // The theme is shared by the app, so one change is reported to both windows, in the order they
  // were configured.
  harness->change_theme(platform::Theme::dark);

  EXPECT_EQ(events, (std::vector<std::string>{"main:focus", "main:blur", "floating-chat:focus", "main:resized 900",
                                              "main:dark", "floating-chat:dark"}));
}

TEST(Engine, ExitRequestCanBePreventedThenDestroysWindowsAndEnds) {
  std::vector<std::string> log;
  // Captured by reference in the run handler, so changing it later in the test changes how the
  // next exit request is answered.
  bool keep_running = true;
  platform::Builder builder;
  builder.on_window_event([&](App&, platform::Window& window, platform::WindowEvent& event) {
    if (std::holds_alternative<platform::Destroyed>(event)) log.push_back("destroyed:" + window.label());
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  harness->start([&](App&, platform::RunEvent& event) {
    if (auto* requested = std::get_if<platform::ExitRequested>(&event)) {
      // The code is optional: closing the last window asks without one ("none"), while
      // request_exit(3) carries 3.
      log.push_back("exit requested:" + (requested->code ? std::to_string(*requested->code) : std::string("none")));
      requested->prevent = keep_running;
    }
    if (auto* exit = std::get_if<platform::Exit>(&event)) log.push_back("exit:" + std::to_string(exit->code));
  });

  // Closing the last window asks to exit too.
  harness->request_close("floating-chat");
  harness->request_close("main");
  EXPECT_EQ(log, (std::vector<std::string>{"destroyed:floating-chat", "destroyed:main", "exit requested:none"}));
  // The prevented request leaves the loop alive with no windows, which is why a new one can be
  // created next.
  EXPECT_FALSE(harness->exit_code());

  ASSERT_TRUE(harness->app().create_window(record("again")));
  keep_running = false;
  // An exit may be requested from another thread. The join only ends the request; the loop handles
  // it in run_until_idle.
  std::thread([&] { harness->app().request_exit(3); }).join();
  harness->run_until_idle();
  // The last three entries show the order of an accepted exit: the request, then the destruction
  // of the remaining window, then the final exit event with its code.
  EXPECT_EQ(log, (std::vector<std::string>{"destroyed:floating-chat", "destroyed:main", "exit requested:none",
                                           "exit requested:3", "destroyed:again", "exit:3"}));
  EXPECT_EQ(harness->exit_code(), 3);
}

TEST(Engine, AQuitBeforeTheLoopsFirstTurnStartsNothing) {
  bool set_up = false;
  platform::Builder builder;
  builder.setup([&](App&) -> std::expected<void, platform::Error> {
    set_up = true;
    return {};
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  // The quit comes before start, so it has to be remembered until the loop runs. It then ends with
  // code 0 and setup is skipped.
  harness->activate_standard_action(platform::StandardAction::quit);  // as a signal at start-up does
  harness->start();
  harness->run_until_idle();
  EXPECT_EQ(harness->exit_code(), 0);
  EXPECT_FALSE(set_up) << "the setup hook starts the application's work";
  EXPECT_EQ(harness->window("main"), nullptr);
}

TEST(Engine, FailingSetupEndsTheLoopWithItsError) {
  platform::Builder builder;
  builder.setup([](App&) -> std::expected<void, platform::Error> { return std::unexpected(platform::Error{"no store"}); });
  auto harness = Harness::create(std::move(builder), two_windows());
  // Uses run rather than start because run returns the setup hook's error to its caller.
  auto ran = harness->app().run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "no store");
}

TEST(Engine, WindowsAreForTheMainThreadAndLabelsAreUnique) {
  auto harness = Harness::create(platform::Builder{}, two_windows());
  harness->start();
  App& app = harness->app();
  auto main = app.window("main");
  ASSERT_TRUE(main);

  std::thread([&] {
    // Window calls from another thread return an error and don't take effect there.
    EXPECT_FALSE((*main)->show());
    EXPECT_FALSE(app.create_window(record("from-worker")));
  }).join();
  // Three refusals on the main thread: a label already in use, a label with a space, and a page
  // address outside the app.
  EXPECT_FALSE(app.create_window(record("main")));
  EXPECT_FALSE(app.create_window(record("bad label")));
  platform::WindowRecord outside = record("outside");
  outside.url = "https://example.com/";
  EXPECT_FALSE(app.create_window(outside));

  // The pointer in main keeps the handle usable after the window is gone, so a late call gets an
  // error.
  ASSERT_TRUE((*main)->destroy());
  EXPECT_FALSE((*main)->show());  // a destroyed window's handle answers errors
}

TEST(Engine, DeepLinksOfTheAppSchemesArriveAfterSetup) {
  std::vector<std::string> log;
  platform::Builder builder;
  builder.plugin(platform::Plugin::deep_link);
  builder.setup([&](App& app) -> std::expected<void, platform::Error> {
    log.push_back("setup");
    // The handler is registered during setup, so links that arrived earlier must be held back
    // until the hook has run.
    app.deep_links().on_open([&](const std::vector<std::string>& urls) {
      for (const auto& url : urls) log.push_back(url);
    });
    return {};
  });
  auto harness = Harness::create(std::move(builder), two_windows());
  // Of these three only the first has a scheme listed in the config; the file path and the https
  // address are dropped.
  harness->open_urls({"kestrelon://login?token=t", "/home/user/file.txt", "https://example.com"});
  harness->start();
  // The scheme is matched without regard to case, but the link is passed on as it was written.
  harness->open_urls({"KESTRELON://restart"});

  EXPECT_EQ(log, (std::vector<std::string>{"setup", "kestrelon://login?token=t", "KESTRELON://restart"}));
  // Holds the latest links, not a history: the login link from before start is no longer there.
  EXPECT_EQ(harness->app().deep_links().current(), (std::vector<std::string>{"KESTRELON://restart"}));
  EXPECT_TRUE(harness->app().deep_links().register_scheme("kestrelon"));
  // A scheme the config doesn't list is refused and isn't recorded as registered.
  EXPECT_FALSE(harness->app().deep_links().register_scheme("http"));
  EXPECT_EQ(harness->recorded().registered_schemes, (std::vector<std::string>{"kestrelon"}));
}

TEST(Engine, FacilitiesWithoutTheirPluginRefuse) {
  auto harness = Harness::create(platform::Builder{}, two_windows());
  harness->start();
  App& app = harness->app();
  EXPECT_FALSE(app.opener().open_url("https://example.com"));
  EXPECT_FALSE(app.deep_links().register_scheme("kestrelon"));
  // The outer optional tells whether the callback ran at all, the inner one whether paths were
  // chosen.
  std::optional<std::optional<std::vector<std::filesystem::path>>> picked;
  // A prepared answer that must go unused: without the plugin the callback gets nothing, not
  // "/tmp".
  harness->answer_next_dialog(std::vector<std::filesystem::path>{"/tmp"});
  app.dialogs().open({}, [&](auto paths) { picked = std::move(paths); });
  harness->run_until_idle();
  ASSERT_TRUE(picked);
  EXPECT_FALSE(*picked);  // no dialog plugin: nothing chosen, nothing shown
  EXPECT_TRUE(harness->recorded().dialogs.empty());
}

TEST(Engine, AHeadlessDialogCanStayOpenUntilClosed) {
  platform::Builder builder;
  builder.plugin(platform::Plugin::dialog);
  auto harness = Harness::create(std::move(builder), two_windows());
  harness->start();
  using Paths = std::optional<std::vector<std::filesystem::path>>;
  std::vector<Paths> answers;
  // The two instructions are used up in order: the first dialog stays open and the second is
  // answered with "/b".
  harness->leave_next_dialog_open();
  harness->answer_next_dialog(std::vector<std::filesystem::path>{"/b"});
  for (int i = 0; i < 2; ++i) harness->app().dialogs().open({}, [&](Paths paths) { answers.push_back(std::move(paths)); });
  harness->run_until_idle();
  // The second dialog answers while the first still waits, so dialogs don't block one another.
  EXPECT_EQ(answers, std::vector<Paths>{std::vector<std::filesystem::path>{"/b"}}) << "the first dialog is still open";
  EXPECT_EQ(harness->open_dialogs(), 1u);

  // Closing the open dialog calls its callback at once, without another turn of the loop, so "/a"
  // comes after "/b".
  EXPECT_TRUE(harness->close_open_dialog(std::vector<std::filesystem::path>{"/a"}));
  EXPECT_EQ(answers.back(), Paths(std::vector<std::filesystem::path>{"/a"}));
  // No dialog is open any more, so there is nothing to close and the call reports false.
  EXPECT_FALSE(harness->close_open_dialog(std::nullopt));
  EXPECT_EQ(harness->recorded().dialogs.size(), 2u);
}

}  // namespace
