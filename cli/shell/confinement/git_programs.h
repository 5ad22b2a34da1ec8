// Where this machine's git lies, for the command namespace to put its git wrapper
// (git_wrapper.h) in each place a command could start git from: every git on PATH, the
// programs those lead to and git's own folder of helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

struct GitPrograms {
  std::string real;                 // the git a bare "git" starts, links resolved
  std::vector<std::string> places;  // every path to cover, absolute
  std::string bwrap;                // the bubblewrap program, for the wrapper's own namespaces
};

// None when no git is on `path_variable` (a PATH value).
std::optional<GitPrograms> find_git_programs(std::string_view path_variable, const std::string& bwrap);

}  // namespace tool::shell
