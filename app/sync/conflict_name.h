// The name under which the workspace's copy of a file changed on both sides is kept,
// beside the local one: "notes.txt" becomes "notes.conflict-20261215T101500Z.txt".
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"

namespace app::sync {

// `attempt` above 1 adds "-N" after the time, for a name already taken.
std::string conflict_copy_name(std::string_view name, base::time::TimePoint when, int attempt = 1);

// Whether `candidate` is a name conflict_copy_name gives a copy of `name`, at any time
// and attempt.
bool is_conflict_copy_name(std::string_view candidate, std::string_view name);

}  // namespace app::sync
