// Which program a simple command runs, past its leading assignments and the wrappers
// that run the command in their arguments (env, nohup, timeout, xargs, …), and which of
// its words it reads as a script of shell commands: a POSIX shell's -c, eval and trap.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/shell_words.h"

namespace tool::shell {

// The text after the last "/".
std::string_view base_name(std::string_view path);

struct ProgramWords {
  std::size_t index = 0;  // == words.size() when the command runs no program
  std::string_view name;  // its base name
  // The words [script_from, script_to), joined by blanks, are commands the program runs
  // (none when the range is empty).
  std::size_t script_from = 0;
  std::size_t script_to = 0;
};

// Refuses a command whose program the gate cannot know before it runs (a program or
// wrapper word computed at run time, a variable that decides which program runs or what
// it loads, env -S, a script whose text is computed or that another kind of shell
// reads), a wrapper that clears the environment the git guard set (env -i, exec -c),
// the builtins of builtin_effects.h and the git words of git_options.h.
std::expected<ProgramWords, ReadError> find_program(const ShellWords& words, std::size_t assignments);

}  // namespace tool::shell
