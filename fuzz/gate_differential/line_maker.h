// Turns a fuzzer's bytes into a command line of the kind the exec gate admits: lists,
// pipelines, groups, subshells, if, while, until and for around simple commands that run
// the stand-ins, the shell's builtins with their options and the names they assign,
// wrappers (env, timeout, nice, nohup, setsid, stdbuf, command, exec, xargs, find -exec)
// and scripts (sh -c, bash -c, eval, trap, a script file), with words quoted in every way
// the gate reads, expansions, substitutions, globs and braces. Each byte picks one choice;
// once the bytes run out every choice is the first, so every input makes a short line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/gate_differential/stand_ins.h"

namespace tool::shell::differential {

struct MadeLine {
  std::string text;
  WorkFolder work;
  // The line runs xargs or find -exec, which give the commands they start words the line
  // does not show.
  bool words_added = false;
};

MadeLine make_line(std::string_view bytes);

// The allow list's entries: every program and builtin a made line names but the refused
// stand-ins, alone or after assignments.
std::vector<std::string> admitted_programs();

}  // namespace tool::shell::differential
