#include "app/session/session_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "app/commands/dispatcher.h"
#include "app/log_capture.h"
#include "app/session/session_row.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_state.h"
#include "devservice/account_routes.h"

namespace test_support {

// Members initialise in the order the class declares them: scratch_ comes first because the
// overrides build paths from it. They are destroyed in reverse, so the harness goes first and the
// folder last.
SessionFixture::SessionFixture(bool working_routes, std::chrono::milliseconds account_request_limit)
    : data_home_("XDG_DATA_HOME", scratch_.path().string()),
      state_root_("KRCHATROOM_HOME", (scratch_.path() / "state-root").string()),
      nonce_dir_("KR_SSO_NONCE_DIR", std::nullopt),
      runtime_(std::make_shared<app::commands::AsyncRuntime>(app::commands::AsyncRuntime::Threads{4, 8})) {
  LogCapture::instance();
  auto started = devservice::Server::start();
  // ASSERT_ macros return from the function and cannot be used in a constructor, so a failed start
  // throws.
  if (!started) throw std::runtime_error(started.error());
  service_ = std::move(*started);
  if (working_routes) devservice::install_account_routes(*service_);
  // The origin comes from the running server, which is why this override is an optional filled
  // here and not in the initialiser list.
  dev_service_.emplace("KESTRELON_DEV_SERVICE", service_->origin());

  auto store = app::open_app_store(data_dir());
  if (!store) throw std::runtime_error(store.error().message);
  platform::Builder builder;
  builder.plugin(platform::Plugin::opener).plugin(platform::Plugin::deep_link);
  builder.manage<app::AppState>(std::move(*store));
  builder.manage<app::settings::SettingsState>(app::settings::settings_file(data_dir()));
  builder.manage<app::SsoState>();
  // The services and the dispatcher below share one runtime, so the destructor's single shutdown
  // covers both.
  builder.manage<app::session::SessionServices>(app::session::SessionServices{
      .runtime = runtime_,
      .timings = {.rejected_link_answer = std::chrono::milliseconds(20),
                  .credit_result_delay = std::chrono::milliseconds(20),
                  .autostart_after_sign_in = std::chrono::milliseconds(0),
                  .account_request_limit = account_request_limit}});
  builder.on_command(app::commands::Dispatcher(app::commands::app_commands(), runtime_));
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests";
  config.windows = {platform::WindowRecord{.label = "main"}};
  config.deep_link_schemes = {"kestrelon"};
  harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
  harness_->start();
}

SessionFixture::~SessionFixture() {
  // The runtime goes first, while the service and the harness still exist for work running on it.
  runtime_->shutdown();
  service_->stop();
}

// Must stay directly below the folder set as XDG_DATA_HOME; install_tool repeats this folder name
// in its own path.
std::filesystem::path SessionFixture::data_dir() const { return scratch_.path() / "com.kestrelonhub.app"; }
std::filesystem::path SessionFixture::state_root() const { return scratch_.path() / "state-root"; }

void SessionFixture::store_session(const app::session::AppSession& session) {
  auto state = app().state<app::AppState>();
  auto written = (*state)->store->with_connection(
      [&](app::store::sqlite::Connection& connection) { return app::session::row::set(connection, session, 1); });
  // A failure leaves only this method: the calling test runs on with the failure recorded.
  ASSERT_TRUE(written) << written.error().message;
}

std::optional<app::session::AppSession> SessionFixture::stored_session() {
  auto state = app().state<app::AppState>();
  auto read = (*state)->store->with_connection(
      [](app::store::sqlite::Connection& connection) { return app::session::row::get(connection); });
  // The message is evaluated only when the check fails, so error() is not called on a successful
  // read.
  EXPECT_TRUE(read) << read.error().message;
  return read ? *read : std::nullopt;
}

void SessionFixture::install_tool(int status, const std::string& stderr_text) {
  const auto log = scratch_.path() / "tool-runs";
  // The run is recorded before the status is checked, so failed runs are listed too, but a failing
  // login writes no identity. Doubled braces are fmt's escape for single ones. `stderr_text` lands
  // inside single quotes and so must contain none.
  const std::string script = fmt::format(
      R"(#!/bin/sh
run="{log}/$(date +%s%N)-$$"
mkdir -p "{log}"
cat > "$run.stdin.part"
for arg in "$@"; do printf '%s\n' "$arg"; done > "$run.args.part"
# A run shows once whole: the test may look while the tool still writes.
mv "$run.stdin.part" "$run.stdin"
mv "$run.args.part" "$run.args"
if [ {status} -ne 0 ]; then printf '%s' '{stderr}' >&2; exit {status}; fi
case "$1" in
  login) mkdir -p "{root}"; printf '%s' '{{"s":"dev","x":["shell","files"]}}' > "{root}/identity.json" ;;
  logout) rm -f "{root}/identity.json" ;;
esac
exit 0
)",
      fmt::arg("log", log.native()), fmt::arg("status", status), fmt::arg("stderr", stderr_text),
      fmt::arg("root", state_root().native()));
  scratch_.write("com.kestrelonhub.app/bin/kestrelon", script, true);
}

void SessionFixture::remove_tool() { std::filesystem::remove(data_dir() / "bin" / "kestrelon"); }

std::vector<ToolRun> SessionFixture::tool_runs() const {
  std::vector<ToolRun> runs;
  const auto log = scratch_.path() / "tool-runs";
  if (!std::filesystem::exists(log)) return runs;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(log)) {
    // The script renames `.args` last, so once it is seen its `.stdin` is there too; unfinished
    // files still end in `.part`.
    if (entry.path().extension() == ".args") files.push_back(entry.path());
  }
  // Text order matches time order because the nanosecond counts have equally many digits.
  std::ranges::sort(files);  // named by start time in nanoseconds
  for (const auto& file : files) {
    ToolRun run;
    std::istringstream lines(read_text(file));
    // An empty argument survives as an empty line, but one holding a newline would be read as two.
    for (std::string line; std::getline(lines, line);) run.args.push_back(line);
    auto stdin_file = file;
    stdin_file.replace_extension(".stdin");
    run.stdin_text = read_text(stdin_file);
    runs.push_back(std::move(run));
  }
  return runs;
}

void SessionFixture::write_identity(const std::string& json) { scratch_.write("state-root/identity.json", json); }

std::vector<platform::Json> SessionFixture::events(const std::string& name) const {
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

// `count` is a total, not the number still to come: with one event already delivered, waiting for
// the next takes 2.
bool SessionFixture::wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds limit) {
  return eventually([&] { return events(name).size() >= count; }, limit);
}

// `done` is checked before the deadline, so it runs at least once even with a zero limit, and a
// condition met during the last sleep still counts.
bool SessionFixture::eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    harness_->run_until_idle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<devservice::RecordedRequest> SessionFixture::requests_to(const std::string& path) const {
  std::vector<devservice::RecordedRequest> found;
  for (auto& request : service_->requests()) {
    // The query is cut off before comparing, so "/a?x=1" matches "/a"; without a '?' find gives
    // npos and the whole target is kept.
    if (request.target.substr(0, request.target.find('?')) == path) found.push_back(std::move(request));
  }
  return found;
}

}  // namespace test_support
