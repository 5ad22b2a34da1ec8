// The front end's commands around the tool binary: its status, installing it, keeping
// it at the pinned version, its own update, and picking another binary.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/tool/cli_error.h"
#include "app/tool/platform.h"
#include "app/commands/command_table.h"
#include "platform/invocation.h"

namespace app::tool {

struct CliStatus {
  bool installed = false;
  std::optional<std::string> version;
  tool::Platform platform;
  std::string health;  // "ok", "missing", "corrupt"
  platform::Json to_json() const;
};

struct CliPinCheck {
  bool satisfied = false;
  std::optional<std::string> current;
  std::string action;  // "skipped", "ok", "seeded", "updated", "reacquired", "soft_fail"
  platform::Json to_json() const;  // {"satisfied", "current", "pinned", "action"}
};

struct UpdateCheck {
  bool update_available = false;
  std::string raw;
  platform::Json to_json() const;
};

// Where the remedies get their copies: the resources' shipped tool and the feed.
struct Sources {
  std::optional<std::filesystem::path> bundled;
  std::string download_base;
  std::string release_key;
};
Sources sources_of(const platform::App& app);

// True when `bin` answers a version at least the pin.
bool pin_met(const std::filesystem::path& bin);

CliStatus cli_status();
std::expected<std::string, tool::CliError> cli_install(commands::Context context);
CliPinCheck cli_ensure_pinned(commands::Context context);
std::expected<UpdateCheck, tool::CliError> cli_update_check();
std::expected<void, tool::CliError> cli_update_apply();
// The chosen file, answered from the dialog's callback once it closes; none when cancelled.
void settings_pick_binary(commands::Context context, commands::DeferredAnswer<std::optional<std::string>> answer);

// The testable bodies, with the sources given.
std::expected<std::string, tool::CliError> install_from(const Sources& sources);
CliPinCheck ensure_pinned_from(const Sources& sources);

// The update check's reading of the tool's words: standard output, a line feed and
// standard error, lower-cased, that say neither "up to date", "no update" nor
// "already" (so a tool that prints nothing has an update to offer).
bool update_available(std::string_view stdout_text, std::string_view stderr_text);

}  // namespace app::tool
