// Opens the system's settings at the pane where the user installs configuration
// profiles. macOS opens it with its "open" program and the pane's URL; a set `open` of
// the programs is run that way (tests point it at a shim). An unset one answers this
// OS's way: it has no such pane, so unsupported_platform.
#pragma once

#include <chrono>
#include <expected>
#include <string_view>

#include "platform/host/system_facts.h"

namespace platform::host {

// The URL macOS's settings answer with their profiles pane.
inline constexpr std::string_view kProfilesPaneUrl = "x-apple.systempreferences:com.apple.preferences.configurationprofiles";

// not_run also covers an "open" that exits with a failure.
std::expected<void, Unanswered> open_profiles_pane(const SystemPrograms& programs, std::chrono::seconds limit);

}  // namespace platform::host
