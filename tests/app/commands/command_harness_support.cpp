/*
 * Runs the application's command table on a headless platform for tests. The constructor points
 * the data folder at the scratch folder, registers the managed states and the dispatcher, and
 * starts the harness. call() then sends commands as the window "main" and flattens each outcome to
 * one string. The dispatcher shares the runtime with the harness object, whose destructor shuts it
 * down.
 */
#include "app/commands/command_harness.h"

#include "app/log_capture.h"
#include "app/desktop/browser.h"
#include "app/settings/settings_file.h"
#include "app/settings/settings_state.h"

namespace test_support {

CommandHarness::CommandHarness()
    : data_home_("XDG_DATA_HOME", scratch_.path().string()),
      runtime_(std::make_shared<app::commands::AsyncRuntime>(app::commands::AsyncRuntime::Threads{2, 1})) {
  LogCapture::instance();
  platform::Builder builder;
  builder.plugin(platform::Plugin::opener);
  builder.manage<app::settings::SettingsState>(app::settings::settings_file(data_dir()));
  builder.manage<app::browser::BrowserState>();
  builder.on_command(app::commands::Dispatcher(app::commands::app_commands(), runtime_));
  platform::AppConfig config;
  config.identifier = "com.kestrelonhub.tests";
  config.windows = {platform::WindowRecord{.label = "main"}};
  harness_ = platform::headless::Harness::create(std::move(builder), std::move(config));
  harness_->start();
}

CommandHarness::~CommandHarness() { runtime_->shutdown(); }

std::string CommandHarness::call(std::string name, platform::Json args) {
  auto answer = harness_->call("main", std::move(name), std::move(args), std::chrono::seconds(20));
  // Two results are nested: the outer one tells whether an answer came at all, the inner one
  // whether the command succeeded.
  if (!answer) return "no answer: " + answer.error().message;
  return *answer ? "ok:" + (*answer)->dump() : "err:" + answer->error().dump();
}

}  // namespace test_support
