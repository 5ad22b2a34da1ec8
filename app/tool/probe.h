// Asks a tool binary for its version. Blocks while the binary runs: call it from a task,
// never from the main thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "app/tool/cli_error.h"

namespace app::tool {

// Long enough for a cold start, short enough that a binary that hangs cannot hold a view.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{5000};

// Runs `binary --version` (standard input empty) and answers its standard output without
// surrounding white space. A failed start, a non-zero end or outliving `limit` is the
// run's CliError.
std::expected<std::string, CliError> probe(const std::filesystem::path& binary,
                                           std::chrono::milliseconds limit = kProbeTimeLimit);

}  // namespace app::tool
