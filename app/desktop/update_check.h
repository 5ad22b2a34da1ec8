// The application's update check: the release feed's latest version, the release notes
// of the versions between, and whether this installation can upgrade itself through
// the package manager, on which channel. Any version the feed names other than the
// running one is offered, an older one too: setting the feed back to the previous
// release is the service's way back from a bad one. A feed that cannot be read fails
// the check rather than passing for "up to date".
#pragma once

#include <chrono>
#include <cstdint>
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

// A feed version's three numbers. Not the tool's version reading (tool/version.h): the
// feed's text is split at every "."; each of the first three pieces is a decimal number
// with an optional leading "+", and a piece that is missing, empty, no number or beyond
// 32 bits counts as 0. Later pieces are ignored: "1.2.3-beta" is 1.2.0, "0.5" is 0.5.0.
struct FeedVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  bool operator==(const FeedVersion&) const = default;
};
FeedVersion parse_semver(std::string_view text);

// The versions whose notes are fetched: within one major.minor line each patch after
// the current one up to the latest ("major.minor.patch" in decimal), at most 50, none
// when the latest patch is not above the current one; across lines the latest alone,
// as the feed spells it.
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
// body is not UTF-8 text). An empty feed text or "dev" offers nothing.
std::expected<AppUpdateCheck, tool::CliError> check(const Feed& feed, const self_heal::HealInputs& install);

// The command: the feed on the download base.
std::expected<AppUpdateCheck, tool::CliError> app_update_check(std::shared_ptr<self_upgrade::UpgradeState> state);

}  // namespace app::update_check
