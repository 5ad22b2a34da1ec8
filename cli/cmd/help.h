// The usage text of a command: description, use lines, subcommands and flags.
#pragma once

#include <string>
#include <vector>

#include "cli/cmd/command.h"

namespace tool::cmd {

// `path` holds the command's words after the program name (empty for the root).
std::string help_text(const Command& root, const Command& command, const std::vector<std::string>& path);

}  // namespace tool::cmd
