// A shell started ahead of its line. Starting bash is most of what an agent command
// costs (loading its program and libraries, reading its locale), so the launcher keeps
// one bash waiting, started as the next line's shell would be, and hands it the line
// when the line comes. The waiting bash reads its script from descriptor 3 (the length
// in bytes, "b" unless every byte is ASCII, a space, the bytes), closes that descriptor
// and evaluates the script: the same grammar, the same variables ($BASH_EXECUTION_STRING
// is the script, $SECONDS counts from the line's start) and the same exit as
// `bash -c SCRIPT`. The one difference a line can see: bash names a syntax error's place
// "eval" instead of "-c". A shell whose folder's path leads to another folder by the
// time its script comes runs none of it: it writes kWaitingShellMoved back on descriptor
// 3 and exits, and the line goes to a shell started afresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/process.h"

namespace tool::shell {

// What the waiting shell writes back on descriptor 3 when it stands in another folder than its line names.
inline constexpr std::string_view kWaitingShellMoved = "moved";
// Longer scripts are not handed to a waiting shell: the hand-over must fit the socket
// at once, and bash reads a long script slower than a fresh shell starts.
inline constexpr std::size_t kWaitingScriptLimit = 32 * 1024;

// Whether `command` is bash running the script of its last argument, given by -c.
bool runs_a_script(const base::process::Command& command);
// The same shell, started now to wait for its script.
base::process::Command waiting_for_its_script(base::process::Command shell);
// Whether the script of `shell` may go to a shell started as `waiting`: the same
// program, options, folder (named from the root) and environment, only the script
// differs, and it is short enough.
bool can_take_script(const base::process::Command& waiting, const base::process::Command& shell);
// What the waiting shell reads for the script of `shell`.
std::string script_feed(const base::process::Command& shell);

}  // namespace tool::shell
