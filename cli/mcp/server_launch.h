// Where a tool server's program comes from. The daemon finds each server's program
// itself and starts it by its absolute path, never from a place the cloud agent could
// have written: the tool's own folder (first on many users' PATH) or a folder the
// agent can write. A program, or a file or folder an argument names (its script, or a
// folder Python or Node runs as one; also one not there yet), in such a place would
// run the agent's code outside the confinement at the next start or reload, so the
// server is refused instead, with the reason; so is an environment entry (the entry's
// own, or the daemon's that the server inherits) that names such a file, or such a
// folder where the program looks for code (PATH, PYTHONPATH, LD_PRELOAD, …), and a
// server whose interpreter would find the agent's code where it searches by itself
// (interpreter_search.h). Every server starts in the root folder, so that nothing the
// agent wrote in the daemon's working folder is taken for a module (`python3 -m NAME`).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/mcp/path_walk.h"
#include "cli/mcp/server_list.h"
#include "cli/shell/file_gate/path_resolve.h"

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
  // Set after the entry's own environment: what keeps the agent's code out of the
  // server's interpreter where no refusal is needed.
  std::vector<std::pair<std::string, std::string>> env = {};
};

struct LaunchError {
  // The program, or a file an argument names, lies in a place off limits: the server is
  // refused (shown as failed). Otherwise the program was not found or cannot run.
  bool refused = false;
  std::string message;
};

// `daemon_env` is the environment the server inherits (PATH, HOME and the variables
// where programs look for code are read from it).
std::expected<Launch, LaunchError> resolve_launch(const ServerConfig& config, const shell::EnvLookup& daemon_env,
                                                  const OffLimits& off_limits);

}  // namespace tool::mcp
