// The places a tool server's interpreter searches for code by itself, whatever the
// server's entry says, judged like the program: Node's module folders (node_modules
// beside the script and in every folder above it, the home's .node_modules and
// .node_libraries, npm's cache from which npx runs packages), the folders Python
// imports from first (the script's own folder, or the folder the server starts in for
// `-m` and `-c`), and Python's user site, whose .pth files run at every start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/mcp/server_list.h"

namespace tool::mcp {

// Why Node or Python, running the server's `program` (absolute, links resolved), would
// load code the agent can write from a folder it searches by itself; none otherwise.
std::optional<std::string> interpreter_search_reason(const ServerConfig& config, const std::string& program,
                                                     const std::optional<std::string>& home,
                                                     const std::vector<std::string>& writable);

// Whether the agent can write Python's user site: lib/ of `user_base` (PYTHONUSERBASE),
// else of the home's .local. Python can be started without it, which no server needs
// more than it needs to be kept from the agent's code.
bool python_user_site_reached(const std::optional<std::string>& user_base, const std::optional<std::string>& home,
                              const std::vector<std::string>& writable);

}  // namespace tool::mcp
