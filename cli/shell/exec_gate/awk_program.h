// A reader of awk's program text, for the exec gate: it splits the text into strings,
// regular expressions, comments and code the way awk's own scanner does, and refuses code
// that runs a command (system(), a pipe to or from one, |&), gawk's @ forms (@load,
// @include, indirect calls) and whatever it cannot follow.
#pragma once

#include <expected>
#include <string_view>

#include "cli/shell/exec_gate/line_reader.h"

namespace tool::shell {

std::expected<void, ReadError> check_awk_program(std::string_view program);

}  // namespace tool::shell
