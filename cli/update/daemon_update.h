// The daemons' self-update step, run at start and then at most every 6 hours: a check
// against the feed and, when the binary was replaced, a restart into the new build
// (same pid, so the daemon's pid file stays valid). Unreleased builds never update.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/update/this_binary.h"

namespace tool::update {

// True for "dev" and for builds of a modified tree ("-dirty").
bool is_unreleased_build(std::string_view version);

// Errors are the daemon's to log; it carries on with the current binary.
std::expected<void, std::string> maybe_update_and_reexec(std::string_view server, const UpdateEnvironment& environment);

}  // namespace tool::update
