// The application's update check: the release feed's latest version, the release notes
// of the versions between, and whether this installation can upgrade itself through
// the package manager, on which channel. An update is offered only for a version that
// comes strictly after the running one; a feed that cannot be read, or that names no
// version, fails the check rather than passing for "up to date".
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/cli_error.h"
#include "app/desktop/upgrade_state.h"
#include "app/tool/app_update_check.h"
#include "platform/platform.h"

namespace app::update_check {

using tool::AppUpdateCheck;
using tool::InstallChannel;

// The versions whose notes are fetched: within one major.minor line each patch after
// the current one up to the latest (the latest as the feed spells it), at most 50;
// across lines the latest alone. Empty unless both are versions and latest is newer.
std::vector<std::string> versions_between(std::string_view current, std::string_view latest);

// Installed by the package manager: the program lies in the application's Cellar or
// opt folder, or one of the Cellar or cask folders exists.
bool is_brew_install(const self_heal::HealInputs& install);
// A cask when a cask folder exists, else a formula.
InstallChannel is_cask_install(const self_heal::HealInputs& install);

struct Feed {
  std::string base;  // the download base URL, without a trailing slash
  std::chrono::milliseconds time_limit{15'000};
  std::stop_token stop;
};

// Failures: network (the feed cannot be reached, or answers outside 2xx) or parse (its
// text is no version).
std::expected<AppUpdateCheck, tool::CliError> check(const Feed& feed, const self_heal::HealInputs& install);

// The command: the feed on the download base.
std::expected<AppUpdateCheck, tool::CliError> app_update_check(std::shared_ptr<self_upgrade::UpgradeState> state);

}  // namespace app::update_check
