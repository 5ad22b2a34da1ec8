// Git inside the command namespace. The namespace puts this wrapper (its own program or
// the tool, git_programs.h) in the place of every git program, so whatever starts git there (an allowed command line, a script, git
// itself for a submodule) starts this wrapper, which then runs the real git:
// - in a repository whose configuration the agent could not have written (every folder
//   up to it read-only here), the real git runs on that repository as found, held to it
//   by GIT_DIR and GIT_WORK_TREE so that nothing made meanwhile changes which one, or
//   left to find it itself where nothing can be made on its way (git_read_only_repository.h);
// - in a repository whose configuration the agent could have written, the launcher
//   holds that configuration as it is, where no command can change, rename or replace
//   it, and pins every folder on the way to it that a command could move
//   (repository_hold_wire.h); the held configuration is judged
//   (git_repository_settings.h), and one that could make git start a program is
//   refused; otherwise git runs on it, its folders named to git (so .git/commondir is
//   not read again), for as long as the hold lasts: while git and what it starts run.
//   Git cannot change that configuration then, except through the subcommands that
//   run nothing it names (git_invocation.h), which use the real one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool::shell {

// Inside the namespace: a read-only folder of the namespace's own holding the real git
// and the launcher's folder calls to hold a repository come by (repository_hold_wire.h).
inline constexpr std::string_view kGitHold = "/tmp/.kestrelon-git";
inline constexpr std::string_view kRealGit = "/tmp/.kestrelon-git/git";
// GIT_DIR where there is no repository: an empty folder, which no command can make one.
inline constexpr std::string_view kNoRepository = "/tmp/.kestrelon-git/none";

// Whether this process was started as git ("git" or "git-<subcommand>").
bool started_as_git(std::string_view program_name);

// Runs git for `args` as the header says; returns only when git could not be started
// or was refused (the exit status to end with, the reason printed on standard error).
int run_git_wrapper(std::string_view program_name, std::vector<std::string> args);

}  // namespace tool::shell
