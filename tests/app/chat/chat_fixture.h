// The application on the headless platform for the chat tests: a scratch data folder
// with the store, the stand-in service (preview routes installed) behind
// KESTRELON_DEV_SERVICE, the dialog plugin, and the fake tool of tests/data/chat as the
// managed tool, whose runs are scripted step by step.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/commands/async_runtime.h"
#include "app/session/app_session.h"
#include "app/settings/scratch.h"
#include "app/store/messages.h"
#include "devservice/server.h"
#include "platform/headless/harness.h"

namespace test_support {

struct ToolStep {
  std::string sse;              // printed on standard output
  std::string stderr_text;
  int exit_code = 0;
  bool hold = false;            // runs until signalled
  bool wait_for_release = false;  // runs until release(step) is called
};

class ChatFixture {
 public:
  explicit ChatFixture(platform::RunEventHandler on_run_event = {});
  ~ChatFixture();

  platform::App& app() { return harness_->app(); }
  platform::headless::Harness& harness() { return *harness_; }
  app::AppState& state();
  app::commands::AsyncRuntime& runtime() { return *runtime_; }
  devservice::Server& service() { return *service_; }
  std::filesystem::path data_dir() const { return scratch_.path() / "com.kestrelonhub.app"; }

  // The fake tool at the managed path, with its steps (run 1, 2, …).
  void install_tool(const std::vector<ToolStep>& steps);
  // Any other tool script of tests/data/chat at the managed path.
  void install_tool_script(const std::string& name);
  std::vector<std::string> tool_args(int run) const;
  std::string tool_stdin(int run) const;
  int tool_runs() const;
  bool tool_started(int run) const;
  void release(int run) const;

  void store_session(const app::session::AppSession& session);

  // Invoke without waiting; the answer, once there.
  std::uint64_t invoke(const std::string& name, platform::Json args);
  std::optional<platform::Answer> answer(std::uint64_t call) const;
  platform::Answer call(const std::string& name, platform::Json args);

  std::vector<platform::Json> events(const std::string& name) const;
  std::vector<std::string> event_names() const;  // chat:* events in order
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

  std::vector<app::store::Message> messages(const std::string& conversation_id);

 private:
  std::filesystem::path steps_dir() const { return data_dir() / "bin" / "fake-ask"; }

  TempFolder scratch_;
  ScopedEnv data_home_;
  std::unique_ptr<devservice::Server> service_;
  std::optional<ScopedEnv> dev_service_;
  std::shared_ptr<app::commands::AsyncRuntime> runtime_;
  std::unique_ptr<platform::headless::Harness> harness_;
};

}  // namespace test_support
