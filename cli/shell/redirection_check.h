// Where a command line's redirections may point: every file it would open for writing
// passes the file gate's write check, and none it reads from may be protected, so an
// allowed command cannot rewrite the policy or a credential through `>`.
#pragma once

#include <string>
#include <string_view>

#include "cli/shell/command_split.h"
#include "cli/shell/file_policy.h"

namespace tool::shell {

struct RedirectionScope {
  const FilePolicy& files;
  // The folder the command starts in, which relative targets are taken from; empty: the
  // daemon's own.
  std::string_view working_dir;
};

// Empty when every target of `line` may be opened; else why not.
std::string redirection_refusal(const CommandLine& line, const RedirectionScope& scope);

}  // namespace tool::shell
