// Self-upgrade through the package manager: brings the tool's formula and the
// application's own package (a cask or a formula) up to date, every printed line going
// to the page ("app_upgrade:progress") and to the run's install log, and when it went
// through arms the hand-over that starts the installed build once this process ends. It
// went through when the package manager's last step succeeded, or, when that step
// failed, when a build of another version than the running one (older or newer) is
// installed all the same. The upgrade runs on a thread of its own and ends (its
// process group signalled) when the application quits.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"
#include "app/desktop/upgrade_state.h"

namespace app::self_upgrade {

// "downloading", "compiling", "installing" or "working", by the first matching row.
std::string_view phase_of(std::string_view line);

// The package manager as one run drives it.
struct Brew {
  std::filesystem::path program;  // a path, or the bare word "brew"
  std::string prefix;             // where it keeps Cellar, Caskroom and Library
};

// The program: among those that exist, first one whose prefix holds the application's
// Cellar folder, then one holding the tap, then any; the bare word "brew" otherwise.
Brew resolve_brew(const platform::host::AppPlaces& places);

bool is_brew_formula_installed(std::string_view prefix, std::string_view formula);

// "brew " and the arguments joined by spaces.
std::string command_text(const std::vector<std::string>& args);

using OnLine = std::function<void(std::string_view line)>;

// One step: the command line and its outcome ("→ ok", "→ failed", "→ spawn_failed",
// "→ wait_failed") to the install log, each printed line to `on_line`. True when it
// exited with status 0.
bool run_brew(const Brew& brew, const std::vector<std::string>& args, const OnLine& on_line, std::stop_token stop);

// The whole run, without the page: `on_line` gets every line the page is to see.
std::expected<void, tool::CliError> upgrade(const UpgradeState& state, const OnLine& on_line, std::stop_token stop);

// The line to the install log and to every window as "app_upgrade:progress".
void emit_upgrade_progress(platform::App& app, std::string_view line);

// The commands.
std::expected<void, tool::CliError> app_upgrade(commands::Context context, std::shared_ptr<UpgradeState> state);
void app_restart(commands::Context context);

}  // namespace app::self_upgrade
