// Where a command line's redirections may point: every file it would open for writing
// passes the file gate's write check, and none it reads from may be protected, so an
// allowed command cannot rewrite the policy or a credential through `>`.
#pragma once

#include <string>
#include <string_view>

#include "cli/shell/exec_gate/shell_words.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::shell {

// Empty when every target of `line` may be opened; else why not. Relative targets are
// taken from `working_dir`, the folder the command starts in (empty: the daemon's own).
std::string redirection_refusal(const CommandLine& line, const FilePolicy& files, std::string_view working_dir);

}  // namespace tool::shell
