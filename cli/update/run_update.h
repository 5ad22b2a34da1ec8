// The `update` command: one check against the feed, its report on standard output,
// and, when the binary was replaced, the restart into the new build with the same
// arguments (which then finds itself current and says so).
#pragma once

#include <expected>
#include <string>

#include "cli/update/this_binary.h"

namespace tool::update {

struct UpdateRequest {
  std::string server;
  bool check_only = false;
};

std::expected<void, std::string> run_update(const UpdateRequest& request, const UpdateEnvironment& environment);

}  // namespace tool::update
