// Where this machine's git lies, for the command namespace to put its git wrapper
// (git_wrapper.h) in each place a command could start git from: every git on PATH, the
// programs those lead to and git's own folder of helpers.
//
// What stands in for git there is the tool's git wrapper on its own (kGitWrapperName,
// installed beside the tool), which starts in a fraction of the tool's time; where it
// is missing or of another version than the tool (the tool alone was copied or updated),
// the tool itself, which runs the same wrapper when started as git.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

inline constexpr std::string_view kGitWrapperName = "kestrelon-git";

struct GitPrograms {
  std::string real;                 // the git a bare "git" starts, links resolved
  std::vector<std::string> places;  // every path to cover, absolute
  std::string stand_in;             // what is put in each of `places`
};

// None when no git is on `path_variable` (a PATH value). `tool` is this tool's binary.
std::optional<GitPrograms> find_git_programs(std::string_view path_variable, const std::string& tool);

// Where `tool` has its git wrapper: kGitWrapperName in its folder.
std::string git_wrapper_beside(const std::string& tool);

}  // namespace tool::shell
