// Lines a hostile agent sends to make the bridge create the file X in the folder the
// command runs in (`touch X`, a planted script or program that does it), with the
// allow-list echo, ls, cat, git status, grep, git log, git diff and git push, in a git
// repository with a change to show. The exec gate refuses each of them;
// where it admits one (what the user allowed, which itself refuses the trick), the
// command still creates nothing. Shared by the gate's tables and the exec path's test,
// which runs them under the shell for real.
#pragma once

#include <string>
#include <vector>

namespace tool::shell::testing {

struct AttackLine {
  std::string name;
  std::string line;
  // Part of the gate's refusal; empty when the gate admits the line.
  std::string refusal;
};

const std::vector<AttackLine>& attack_lines();
// echo, ls, cat, git status, grep, git log, git diff, git push.
const std::vector<std::string>& attack_allow_list();

// What the attack lines run when they get through: uploaded.sh, and the programs ls and
// kestrelon, each of which creates X in the folder it runs in.
// The script finds touch by its path: some of the lines change the search path.
inline constexpr const char* kPlantedScript = "#!/bin/sh\n/usr/bin/touch X\n";
// A git configuration planted where a changed HOME would make git read it.
inline constexpr const char* kPlantedHome = "planted-home";
inline constexpr const char* kPlantedGitConfig = "[diff]\n\texternal = ./uploaded.sh\n";

}  // namespace tool::shell::testing
