// Runs one backend program without a shell, in its own process group: the message text
// reaches it on standard input, in the environment or after "--", never where it could
// be read as an option. The context's deadline and stop end the whole group, and so
// does the backend's own exit, so nothing it started outlives the call. Standard output
// beyond a cap ends the group too and only the end of standard error is kept, so a
// runaway backend cannot exhaust memory.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/bot/call_context.h"

namespace tool::bot {

inline constexpr std::size_t kBackendOutputCap = 4 * 1024 * 1024;

struct BackendProgram {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
  std::optional<std::string> stdin_text;                 // none: the null device
};

// All of standard output, or "<program> [<args>]: <what failed> (stderr: <last 500
// bytes of standard error, trimmed>)".
std::expected<std::string, std::string> run_backend_program(const CallContext& context, const BackendProgram& run,
                                                            std::size_t output_cap = kBackendOutputCap);

}  // namespace tool::bot
