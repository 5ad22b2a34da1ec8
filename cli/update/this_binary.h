// The check and restart of the running binary, as both the `update` command and the
// daemons' step run them: the binary found once, checked with the build's release key,
// and, once replaced, started again in place of this process.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/update/self_update.h"

namespace tool::update {

struct UpdateEnvironment {
  std::string running_version;
  std::optional<std::filesystem::path> self_path;  // found when absent
  // Starts the new build in place of this process; returns only on failure.
  std::function<std::error_code(const std::filesystem::path&)> restart;
  ProbeVersion probe;  // default: run the staged file
  std::FILE* out = stdout;
};

struct CheckedBinary {
  CheckResult result;
  std::optional<std::filesystem::path> path;  // none when the check never needed it
};

// With a 20 s request limit; switched off by KRCHILD_NO_SELF_UPDATE=1.
std::expected<CheckedBinary, std::string> check_this_binary(std::string_view server, bool dry_run,
                                                            const UpdateEnvironment& environment);

// Runs `path` in place of this process with the same arguments; answers the failure.
std::string restart_into(const std::filesystem::path& path, const UpdateEnvironment& environment);

}  // namespace tool::update
