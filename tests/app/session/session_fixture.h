// The application on the headless platform with a scratch store, data folder and tool
// state root, a stand-in service with the account routes, and a fake tool that records
// how it was run. For the session, sign-in and deep-link tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session/app_session.h"
#include "app/session/session_services.h"
#include "app/settings/scratch.h"
#include "devservice/server.h"
#include "platform/headless/harness.h"

namespace test_support {

// One run of the fake tool: its arguments (one per line) and what it read on stdin.
struct ToolRun {
  std::vector<std::string> args;
  std::string stdin_text;
};

class SessionFixture {
 public:
  // `working_routes`: install the stand-in's own account routes (tests script over them).
  // `account_request_limit`: how long a refresh or bootstrap request may take; generous,
  // since a machine loaded by the sanitizer run answers slowly, short only where a test
  // waits for it to run out.
  explicit SessionFixture(bool working_routes = false,
                          std::chrono::milliseconds account_request_limit = std::chrono::seconds(5));
  ~SessionFixture();

  platform::App& app() { return harness_->app(); }
  platform::headless::Harness& harness() { return *harness_; }
  devservice::Server& service() { return *service_; }
  const devservice::Server& service() const { return *service_; }
  const TempFolder& scratch() const { return scratch_; }
  std::filesystem::path data_dir() const;
  std::filesystem::path state_root() const;

  void store_session(const app::session::AppSession& session);
  std::optional<app::session::AppSession> stored_session();

  // The managed tool: a script that logs each run and exits with `status`; a "login" run
  // that succeeds writes a paired identity file, "logout" removes it.
  void install_tool(int status = 0, const std::string& stderr_text = {});
  void remove_tool();
  std::vector<ToolRun> tool_runs() const;
  void write_identity(const std::string& json);
  void pair_tool() { write_identity(R"({"s":"dev","x":["shell","files"]})"); }

  // Events delivered to the main window so far, by name, in order.
  std::vector<platform::Json> events(const std::string& name) const;
  // Runs the loop until `count` events of that name arrived (false after `limit`).
  bool wait_for_events(const std::string& name, std::size_t count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Runs the loop's tasks and polls `done` (also for what other processes do) until it
  // holds or `limit` passes.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Requests the stand-in received on one path.
  std::vector<devservice::RecordedRequest> requests_to(const std::string& path) const;

  std::shared_ptr<app::commands::AsyncRuntime> runtime() const { return runtime_; }

 private:
  TempFolder scratch_;
  ScopedEnv data_home_;
  ScopedEnv state_root_;
  ScopedEnv nonce_dir_;
  std::unique_ptr<devservice::Server> service_;
  std::optional<ScopedEnv> dev_service_;
  std::shared_ptr<app::commands::AsyncRuntime> runtime_;
  std::unique_ptr<platform::headless::Harness> harness_;
};

}  // namespace test_support
