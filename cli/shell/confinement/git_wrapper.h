// Git inside the command namespace. The namespace puts this wrapper (its own program or
// the tool, git_programs.h) in the place of every git program, so whatever starts git there (an allowed command line, a script, git
// itself for a submodule) starts this wrapper, which then runs the real git:
// - in a repository whose configuration the agent could not have written (every folder
//   up to it read-only here), the real git runs on that repository as found, held to it
//   by GIT_DIR and GIT_WORK_TREE so that nothing made meanwhile changes which one, or
//   left to find it itself where nothing can be made on its way (git_read_only_repository.h);
// - in a repository whose configuration the agent could have written, that
//   configuration is read once and judged (git_repository_settings.h); a configuration
//   that could make git start a program is refused; otherwise git runs in a namespace of
//   its own (git_held_namespace.h) where the repository and its common folder sit at fixed places, both named
//   to git (so .git/commondir is not read again), and its configuration is the very
//   copy that was judged, so no write during the run, nor a folder renamed under it,
//   changes what git reads. Git cannot change that configuration there, except through
//   the subcommands that run nothing it names (git_invocation.h), which use the real one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

// Inside the namespace: a read-only folder of the namespace's own holding the real git,
// and two empty folders where a repository's folders are put.
inline constexpr std::string_view kGitHold = "/tmp/.kestrelon-git";
inline constexpr std::string_view kRealGit = "/tmp/.kestrelon-git/git";
inline constexpr std::string_view kHeldRepository = "/tmp/.kestrelon-git/repository";
inline constexpr std::string_view kHeldCommon = "/tmp/.kestrelon-git/common";
// GIT_DIR where there is no repository: an empty folder, which no command can make one
// (the wrapper's own namespace puts the judged configuration there for a moment).
inline constexpr std::string_view kNoRepository = "/tmp/.kestrelon-git/none";

// Whether this process was started as git ("git" or "git-<subcommand>").
bool started_as_git(std::string_view program_name);

// Runs git for `args` as the header says; returns only when git could not be started
// or was refused (the exit status to end with, the reason printed on standard error).
int run_git_wrapper(std::string_view program_name, std::vector<std::string> args);

}  // namespace tool::shell
