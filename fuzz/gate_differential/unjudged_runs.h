// What bash ran that the exec gate did not judge. The gate's allow rules judge each
// simple command of its reading by the word after its assignments; a program bash
// started is judged when some simple command of the reading has that word (by its base
// name). Bash may run fewer commands than the reading holds (a branch not taken, a
// command after a failing &&), or one of them several times (a loop), but never one
// that no simple command names. Where a command's words are all known before the line
// runs, the program must also have been started with exactly those words.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/shell/exec_gate/shell_words.h"
#include "fuzz/gate_differential/recording_run.h"

namespace tool::shell::differential {

// One description per run the reading does not account for. `words_added`: xargs or
// find -exec may have added words to the commands they started, so only the programs
// are compared.
std::vector<std::string> unjudged_runs(const CommandLine& read, std::span<const StandInRun> runs, bool words_added);

// The run as the stand-in recorded it, for the descriptions: program and words one blank apart.
std::string describe(const StandInRun& run);

}  // namespace tool::shell::differential
