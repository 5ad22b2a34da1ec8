// The `update` command: one check against the feed, its report on standard output,
// and, when the binary was replaced, the restart into the new build with the same
// arguments (which then finds itself current and says so).
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/update/self_update.h"

namespace tool::update {

struct UpdateRequest {
  std::string server;
  bool check_only = false;
};

struct UpdateEnvironment {
  std::string running_version;
  std::optional<std::filesystem::path> self_path;  // found when absent
  // Starts the new build in place of this process; returns only on failure.
  std::function<std::error_code(const std::filesystem::path&)> restart;
  ProbeVersion probe;  // default: run the staged file
  std::FILE* out = stdout;
};

std::expected<void, std::string> run_update(const UpdateRequest& request, const UpdateEnvironment& environment);

}  // namespace tool::update
