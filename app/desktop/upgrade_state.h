// What the update check and the self-upgrade share: where this installation lives (the
// running program and the package manager's places), the tap to fetch when it is
// missing, and the stop that quitting raises for a running upgrade.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "app/desktop/launch_self_heal.h"

namespace app::self_upgrade {

inline constexpr std::string_view kTapUrl = "https://kestrelonhub.com/homebrew-tap.git";

struct UpgradeState {
  self_heal::HealInputs install = self_heal::this_process();
  std::string tap_url = std::string(kTapUrl);
  std::filesystem::path log_root = "/tmp";  // where the install logs' folder is
  std::stop_source stop;  // raised once, at exit: every upgrade then running or started ends
};

}  // namespace app::self_upgrade
