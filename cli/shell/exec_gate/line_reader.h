// Reads a command line the way bash (non-interactive, no start-up files) will, for a
// strict subset of its grammar, and refuses everything outside it rather than guess:
//
//   words        plain, 'single-quoted', "double-quoted" holding plain text, $NAME,
//                ${NAME}, $(…) and the escapes \$ \` \" \\ \newline; unquoted
//                backslash escapes; $NAME, ${NAME} and the special parameters; globs
//                and braces in words that are not the program
//   lists        ; & && || | and newlines, ! before a pipeline, time [-p]
//   assignments  NAME=word before a command (not those that make programs load or find
//                other code, such as PATH, BASH_ENV, LD_PRELOAD)
//   redirections < > >> >| &> &>> N> N< to a file by name, N>&M N<&M >&- <&-
//   compounds    { …; }  ( … )  if/then/elif/else/fi  while/until … do … done
//                for NAME [in words]; do … done
//   $( … )       read with the same rules
//
// and the scripts handed to a POSIX shell's -c, to eval and to trap, read the same way, as
// are the commands wrappers and launchers run (program_words.h, launchers.h).
// Outside it, among others: parameter expansions with an operator, arithmetic, $'…',
// $"…", backquotes, here-documents and here-strings, case, functions, [[ ]], process
// substitution, |&, coprocesses, history (!), any control character but tab and line
// feed, and text that is not UTF-8.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/shell/exec_gate/shell_words.h"

namespace tool::shell {

struct ReadError {
  std::string message;  // the refusal's reason
};

inline constexpr std::size_t kMaxCommandLineBytes = 100'000;
// What every refusal of a construct outside the subset begins with.
inline constexpr std::string_view kNotUnderstood = "not understood by the exec gate";

// A variable's name: a letter or "_", then letters, digits and "_".
bool is_shell_name(std::string_view text);

// A refusal with `reason`, and one of a construct outside the subset, which says so first.
std::unexpected<ReadError> read_refusal(std::string reason);
std::unexpected<ReadError> not_understood(std::string_view what);

// The result refers to `line`, which must outlive it.
std::expected<CommandLine, ReadError> read_command_line(std::string_view line);

}  // namespace tool::shell
