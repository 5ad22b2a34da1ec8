/*
 * Builds the application around a scratch folder and a local service, then drives it from the
 * test's thread. Commands enter through the harness and run on the shared runtime, and their
 * answers and events are picked up while eventually keeps the application's loop turning. The tool
 * is steered through files: install_tool writes numbered files for each run, and the accessors
 * read back from the same folder what a run was given. A test therefore installs the tool before
 * it invokes a command that needs it.
 */
#include "app/chat/chat_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/commands/dispatcher.h"
#include "app/log_capture.h"
#include "app/session/session_row.h"
#include "app/session/session_services.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_state.h"
#include "devservice/preview_routes.h"

namespace test_support {

namespace fs = std::filesystem;

// The order of the steps matters: the service must be running before its origin can go into the
// environment, and everything managed must be in the builder before the harness takes it. Failures
// throw because a constructor cannot use the ASSERT macros, which return from the function.
ChatFixture::ChatFixture(platform::RunEventHandler on_run_event)
    : data_home_("XDG_DATA_HOME", scratch_.path().string()),
      runtime_(std::make_shared<app::commands::AsyncRuntime>(app::commands::AsyncRuntime::Threads{4, 4})) {
  LogCapture::instance();
  auto started = devservice::Server::start();
  if (!started) throw std::runtime_error(started.error());
  service_ = std::move(*started);
  devservice::install_preview_routes(*service_);
  dev_service_.emplace("KESTRELON_DEV_SERVICE", service_->origin());

  auto store = app::open_app_store(data_dir());
  if (!store) throw std::runtime_error(store.error().message);
  platform::Builder builder;
  builder.plugin(platform::Plugin::dialog);
  builder.manage<app::AppState>(std::move(*store));
  builder.manage<app::settings::SettingsState>(app::settings::settings_file(data_dir()));
  builder.manage<app::SsoState>();
  // The session services and the dispatcher share one runtime, so the single shutdown in the
  // destructor covers the work of both.
  builder.manage<app::session::SessionServices>(app::session::SessionServices{
      .runtime = runtime_, .timings = {.account_request_limit = std::chrono::seconds(5)}});  // slow under the sanitizers
  builder.on_command(app::commands::Dispatcher(app::commands::app_commands(), runtime_));
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests";
  config.windows = {platform::WindowRecord{.label = "main"}};
  harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
  // Started only once harness_ is set, because a run event handler that calls back into the
  // fixture goes through that pointer.
  harness_->start(std::move(on_run_event));
}

// Background work is ended first, while the service it may be talking to still answers. Both stop
// before the members go, which happens in reverse order: the harness first, the scratch folder
// last.
ChatFixture::~ChatFixture() {
  runtime_->shutdown();
  service_->stop();
}

app::AppState& ChatFixture::state() { return **app().state<app::AppState>(); }

// Copying keeps the permissions of the source, so an executable script stays executable.
// Overwriting lets a test change the tool halfway through.
void ChatFixture::install_tool_script(const std::string& name) {
  fs::create_directories(data_dir() / "bin");
  fs::copy_file(fs::path(KESTRELON_TEST_DATA) / "chat" / name, data_dir() / "bin" / "kestrelon",
                fs::copy_options::overwrite_existing);
}

// Runs count from 1, so steps[0] is written as "1.sse", "1.exit" and so on. The exit code is
// written for each step; empty output gets no file, and hold and wait are empty marker files whose
// presence is the message.
void ChatFixture::install_tool(const std::vector<ToolStep>& steps) {
  install_tool_script("fake_ask.sh");
  fs::create_directories(steps_dir());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const ToolStep& step = steps[i];
    const std::string n = std::to_string(i + 1);
    const auto put = [&](const std::string& suffix, const std::string& text) {
      std::ofstream(steps_dir() / (n + suffix), std::ios::binary) << text;
    };
    if (!step.sse.empty()) put(".sse", step.sse);
    if (!step.stderr_text.empty()) put(".stderr", step.stderr_text);
    put(".exit", std::to_string(step.exit_code));
    if (step.hold) put(".hold", "");
    if (step.wait_for_release) put(".wait", "");
  }
}

// The file has one argument per line, so an argument that itself contains a line feed comes back
// as several.
std::vector<std::string> ChatFixture::tool_args(int run) const {
  std::vector<std::string> args;
  std::istringstream lines(read_text(steps_dir() / (std::to_string(run) + ".args")));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

std::string ChatFixture::tool_stdin(int run) const { return read_text(steps_dir() / (std::to_string(run) + ".stdin")); }

// Without the counter file no run has begun, which is 0 and not an error.
int ChatFixture::tool_runs() const {
  const fs::path runs = steps_dir() / "runs";
  if (!fs::exists(runs)) return 0;
  return std::stoi(read_text(runs));
}

bool ChatFixture::tool_started(int run) const { return fs::exists(steps_dir() / (std::to_string(run) + ".started")); }

// Creating the empty file is the whole signal; the stream has nothing to write.
void ChatFixture::release(int run) const { std::ofstream(steps_dir() / (std::to_string(run) + ".release")); }

void ChatFixture::store_session(const app::session::AppSession& session) {
  auto written = state().store->with_connection(
      [&](app::store::sqlite::Connection& connection) { return app::session::row::set(connection, session, 1); });
  // A failed ASSERT leaves this function but not the calling test, which goes on with the failure
  // recorded.
  ASSERT_TRUE(written) << written.error().message;
}

// Returns at once with the id to pass to answer. A refused invocation is recorded as a failure and
// gives 0.
std::uint64_t ChatFixture::invoke(const std::string& name, platform::Json args) {
  auto call = harness_->invoke("main", name, std::move(args));
  EXPECT_TRUE(call) << (call ? "" : call.error().message);
  return call ? *call : 0;
}

std::optional<platform::Answer> ChatFixture::answer(std::uint64_t call) const { return harness_->answer(call); }

// Waits up to 20 seconds, twice the default of eventually. If nothing came, an error answer is
// made up, so the caller's own checks fail instead of reading an empty optional.
platform::Answer ChatFixture::call(const std::string& name, platform::Json args) {
  const std::uint64_t id = invoke(name, std::move(args));
  EXPECT_TRUE(eventually([&] { return answer(id).has_value(); }, std::chrono::seconds(20))) << name << " unanswered";
  auto got = answer(id);
  return got ? *got : platform::Answer(std::unexpected(platform::Json("no answer")));
}

// The window's messages hold more than events, so other kinds are skipped. Without a main window
// the list is simply empty.
std::vector<platform::Json> ChatFixture::events(const std::string& name) const {
  std::vector<platform::Json> found;
  const auto* window = harness_->window("main");
  if (window == nullptr) return found;
  for (const auto& message : window->messages) {
    if (const auto* event = std::get_if<platform::PageEvent>(&message); event != nullptr && event->event == name) {
      found.push_back(event->payload);
    }
  }
  return found;
}

// Page events are listed whatever their prefix, in the order the window received them.
std::vector<std::string> ChatFixture::event_names() const {
  std::vector<std::string> names;
  const auto* window = harness_->window("main");
  if (window == nullptr) return names;
  for (const auto& message : window->messages) {
    if (const auto* event = std::get_if<platform::PageEvent>(&message); event != nullptr) names.push_back(event->event);
  }
  return names;
}

// Answers arrive only while the loop is pumped, so each round drains it before asking. The
// condition is tested before the clock, so it is tried at least once even with a zero limit, and a
// result that arrives during the last sleep still counts. The 5 ms pause gives the worker threads
// time.
bool ChatFixture::eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    harness_->run_until_idle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A failed read gives an empty list but also a recorded failure, so it cannot pass for a
// conversation without messages.
std::vector<app::store::Message> ChatFixture::messages(const std::string& conversation_id) {
  auto read = state().store->with_connection([&](app::store::sqlite::Connection& connection) {
    return app::store::conversation_messages(connection, conversation_id);
  });
  EXPECT_TRUE(read) << (read ? "" : read.error().message);
  return read ? *read : std::vector<app::store::Message>{};
}

}  // namespace test_support
