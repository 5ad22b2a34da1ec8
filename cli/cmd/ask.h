// The single-turn ask, shared by `ask` and the root command's bare prompt.
#pragma once

#include "cli/ask/ask_options.h"
#include "cli/cmd/command.h"

namespace tool::cmd {

using AskOptions = ask::AskOptions;

// Runs the ask against the saved login and the process's standard streams.
Result run_ask(const AskOptions& options);

}  // namespace tool::cmd
