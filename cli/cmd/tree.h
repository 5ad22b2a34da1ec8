#pragma once

#include "cli/cmd/command.h"

namespace tool::cmd {

// The whole command tree: the root and its subcommands in help order.
Command command_tree();

}  // namespace tool::cmd
