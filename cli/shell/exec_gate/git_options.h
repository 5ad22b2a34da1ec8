// What git is told by its own words, where a program the agent names or a
// configuration or repository it made would slip past the git guard: the options
// before the subcommand that bring in other settings, programs, repositories or work
// trees (-c, --config-env, --exec-path=, --git-dir, --work-tree, --bare, …), and the
// subcommands' options that name a program git runs (push --receive-pack, fetch
// --upload-pack, rebase --exec, grep -O, …) or a file git writes past the file gate
// (log --output, format-patch -o, …), and git config writes of any key but the user's
// identity and a few like it.
#pragma once

#include <cstddef>
#include <expected>

#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/shell_words.h"

namespace tool::shell {

// words[program] is git. `appended`: a wrapper (xargs) adds words when it runs.
std::expected<void, ReadError> check_git_words(const ShellWords& words, std::size_t program, bool appended);

}  // namespace tool::shell
