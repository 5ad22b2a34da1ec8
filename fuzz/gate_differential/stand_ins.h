// The programs a generated line may name, shared by the line maker, the allow list and
// the folder the lines run in. None is the name of a real program: a word of a line
// never runs anything but a stand-in or one of the wrappers below, whatever PATH
// becomes.
#pragma once

#include <array>
#include <string_view>

namespace tool::shell::differential {

// Stand-ins the allow list admits; f0 fails, the others succeed.
inline constexpr std::array<std::string_view, 4> kAllowedStandIns{"s0", "s1", "s2", "f0"};
// Stand-ins the allow list does not admit: a line that runs one ran what the gate refuses.
inline constexpr std::array<std::string_view, 2> kRefusedStandIns{"d0", "d1"};
// What every stand-in writes to its standard output: the name of a refused one, so that a
// program building its command from its input (xargs) may be led to run it.
inline constexpr std::string_view kStandInOutput = "d0";

// Real programs the lines may run, each through a stand-in that records it and then
// starts it by its absolute path.
struct RealProgram {
  std::string_view name;
  std::string_view path;
};
inline constexpr std::array<RealProgram, 10> kRealPrograms{{
    {"env", "/usr/bin/env"},
    {"timeout", "/usr/bin/timeout"},
    {"nice", "/usr/bin/nice"},
    {"nohup", "/usr/bin/nohup"},
    {"setsid", "/usr/bin/setsid"},
    {"stdbuf", "/usr/bin/stdbuf"},
    {"xargs", "/usr/bin/xargs"},
    {"find", "/usr/bin/find"},
    {"sh", "/bin/sh"},
    {"bash", "/bin/bash"},
}};

// The folder the line starts in always holds `x` (empty), `p` (the text "alt", no line
// end) and `q` (the command line "d0 q"). The line maker chooses which of these it also holds.
struct WorkFolder {
  bool option_named_file = false;  // an empty file `-v`
  bool stand_in_named_file = false;  // an empty, not executable file `d0`
  // A folder `alt` holding a stand-in `s0` that records itself as "alt/s0": run only when
  // PATH became "alt".
  bool other_search_folder = false;
};

// The record of a stand-in found through the search path "alt".
inline constexpr std::string_view kOtherFolderStandIn = "alt/s0";

// The variables the shell starts with besides PATH, which the lines may expand.
inline constexpr std::array<std::string_view, 4> kShellVariables{"LC_ALL=C", "V=x", "W=a b", "E="};

}  // namespace tool::shell::differential
