// The application's command table behind the headless platform, with the settings state
// on a file of the test's and the data folder pointed at a scratch folder.
#pragma once

#include <memory>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/settings/scratch.h"
#include "platform/headless/harness.h"

namespace test_support {

class CommandHarness {
 public:
  CommandHarness();
  ~CommandHarness();

  // "ok:<json>" or "err:<json>".
  std::string call(std::string name, platform::Json args = platform::Json::object());

  const TempFolder& scratch() const { return scratch_; }
  platform::headless::Harness& harness() { return *harness_; }
  std::filesystem::path data_dir() const { return scratch_.path() / "com.kestrelonhub.app"; }

 private:
  TempFolder scratch_;
  ScopedEnv data_home_;
  std::shared_ptr<app::commands::AsyncRuntime> runtime_;
  std::unique_ptr<platform::headless::Harness> harness_;
};

}  // namespace test_support
