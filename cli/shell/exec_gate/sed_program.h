// A reader of sed's program text, for the exec gate: it follows GNU sed's commands and
// addresses closely enough to find the ones that run a shell command (the e command and
// the e flag of s), and refuses those and whatever it cannot follow.
#pragma once

#include <expected>
#include <string_view>

#include "cli/shell/exec_gate/line_reader.h"

namespace tool::shell {

std::expected<void, ReadError> check_sed_program(std::string_view program);

}  // namespace tool::shell
