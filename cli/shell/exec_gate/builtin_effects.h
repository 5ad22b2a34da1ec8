// What the shell's own builtins may do that no later word shows: set a variable that
// decides which program a name runs or what code a program loads, switch on options
// that change how the following commands are read, or evaluate a variable's name as
// arithmetic (where a subscript runs the command it holds). The gate refuses each of
// these rather than follow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/shell_words.h"

namespace tool::shell {

// A variable the command line may not set or unset, in an assignment, through env, as a
// loop's variable or through a builtin: PATH, IFS, BASH_ENV, ENV, SHELLOPTS, BASHOPTS,
// POSIXLY_CORRECT, BASH_COMPAT, BASH_CMDS, BASH_ALIASES, EXECIGNORE, the arithmetic
// RANDOM, SRANDOM, OPTIND and HISTCMD, PS4, PROMPT_COMMAND, PERL5OPT, PERL5LIB,
// PERLLIB and the LD_, DYLD_ and BASH_FUNC_ families; git's variables but those naming an author, a date or a verbosity (the
// git guard's settings and variables among them); the programs others run (PAGER,
// EDITOR, VISUAL, MANPAGER, BROWSER, LESSOPEN, LESSCLOSE, SSH_ASKPASS,
// SSH_ASKPASS_REQUIRE); HOME and the XDG_ folders, where programs find their
// configuration.
std::expected<void, ReadError> check_assigned_name(std::string_view name);

// Options of `set -o` and `shopt -s` that leave the reading of later commands as it is.
bool is_harmless_shell_option(std::string_view name);
bool is_harmless_shopt_name(std::string_view name);

// The builtin words[program] given its arguments, read by its row of the table
// (builtin_grammar.h); a command whose program is no builtin passes. Refused: a builtin
// the table refuses, an option letter or a form outside its row, a refused letter
// (hash -p, mapfile -C, compgen -C -F -W, jobs -x, declare -i -n, read -e, history's
// files, …), a computed word where a builtin with harmful options reads them, a
// variable it sets that is no plain name or decimal-subscript element or that no line may
// set, a declared value the shell may evaluate as a compound assignment, a set or shopt
// option that changes how later commands are read, and a test expression where -v or -R
// could evaluate a subscript. `program_key`: short_name_key of the program's word.
std::expected<void, ReadError> check_builtin(const ShellWords& words, std::size_t program, std::uint64_t program_key);

}  // namespace tool::shell
