// The programs that launch other commands through their options or their program text,
// as a closed table: what each launches and where that command starts (and ends), and
// the forms the gate cannot read, which are refused. Wrappers, whose whole command is
// the one they run, are read in program_words.cpp.
//
//   find   -exec, -execdir, -ok, -okdir: a command up to ";" or to "+" after {}
//   tar    --to-command, --checkpoint-action=exec=, --info-script, --new-volume-script,
//          -F, --use-compress-program, -I: scripts for sh -c; --rsh-command and
//          --rmt-command, an archive named host:file (a remote shell), refused
//   sort   --compress-program: a program
//   split  --filter: a script for the user's shell
//   scp    -S: a program; -F and -o of a command or an included file, refused
//   script -c: a script for the user's shell
//   watch  its command: a script for sh -c (with -x a command)
//   flock  its command, or the script of -c
//   sed    its program text, read by sed_program.h (-f refused)
//   awk    its program text, read by awk_program.h (-f, -E, -i, -l, -W and others refused)
//   make   refused but --version and --help: it runs a makefile's recipes
//
// A word of these programs that the gate knows only when the line runs (a glob, a
// variable, a substitution, a word xargs makes) is refused where the program could read
// it as an option, and so are words xargs adds where the program reads options.
#pragma once

#include <expected>
#include <string_view>

#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/exec_gate/program_words.h"
#include "cli/shell/exec_gate/shell_words.h"

namespace tool::shell {

// Adds the commands the program at words[program.index] launches to program.launched.
std::expected<void, ReadError> read_launcher(const ShellWords& words, ProgramWords& program,
                                             const LaunchContext& context);

// Why no line may set the variable: a program reads options or the program it launches
// from it (TAR_OPTIONS, TAPE, SHELL); empty when it may.
std::string_view launching_variable(std::string_view name);

}  // namespace tool::shell
