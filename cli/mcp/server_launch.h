// Where a tool server's program comes from. The daemon finds each server's program
// itself and starts it by its absolute path, never from a place the cloud agent could
// have written: the tool's own folder (first on many users' PATH) or a folder the
// agent can write. A program, or a file an argument names (its script), found in such
// a place would run the agent's code outside the confinement at the next start or
// reload, so the server is refused instead, with the reason; so is an environment entry
// that names such a file, or such a folder where the program looks for code (PATH,
// PYTHONPATH, LD_PRELOAD, …).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/mcp/server_list.h"

namespace tool::mcp {

// Folders no server is found in or started from; all resolved, absolute and clean.
struct OffLimits {
  std::optional<std::string> tool_folder;  // the tool binary's own folder
  std::vector<std::string> agent_writable;
};

// Asked at every start, so a change of the file policy counts from the next one; an
// error (the places cannot be known) refuses the start.
using OffLimitsSource = std::function<std::expected<OffLimits, std::string>()>;

struct Launch {
  std::string program;  // absolute, links resolved
  // The PATH the server inherits, without relative entries and the folders off limits
  // (a script's "#!/usr/bin/env node" searches it); absent when the daemon has none.
  std::optional<std::string> path;
};

struct LaunchError {
  // The program, or a file an argument names, lies in a place off limits: the server is
  // refused (shown as failed). Otherwise the program was not found or cannot run.
  bool refused = false;
  std::string message;
};

// `path` is the daemon's PATH; relative commands and arguments are taken from the
// working folder, as the child would take them.
std::expected<Launch, LaunchError> resolve_launch(const ServerConfig& config, std::string_view path,
                                                  const OffLimits& off_limits);

}  // namespace tool::mcp
