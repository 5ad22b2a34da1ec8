// Where the git wrapper (git_wrapper.h) may let git find its repository by itself: a
// repository found by git where the agent can write nothing on the way, and whose
// configuration the agent could not have written, needs neither locating first nor
// holding in place, as nothing a command does can change which repository git finds or
// what it reads there.
#pragma once

#include <optional>
#include <string>

namespace tool::shell {

// Whether a command here could change what `path` holds: write it, or make, rename or
// replace it or a folder on the way to it.
bool agent_could_write(const std::string& path);

// Whether a command could rename, remove or replace `path` (clean, absolute) itself: it
// is not where a mount begins, and the folder it lies in is one a command could write.
bool agent_could_move(const std::string& path);

// Whether git started in `folder` (absolute), with nothing else placing its repository,
// can only find one that it may run in as it is: every folder from `folder` up to the
// first `.git` is read-only here and none looks like the inside of a repository; that
// `.git` is a folder of this user's own (no file or link leading elsewhere, no
// commondir) that git takes for a repository, so it looks no further, whose
// configuration the agent could not have written and which neither includes other
// files nor sets a work tree of its own. False whenever in doubt: the wrapper then
// locates the repository with git first.
bool finds_only_read_only_repositories(const std::string& folder);

// The work tree git started in `folder` (absolute), with nothing else placing its
// repository, finds by the plainest road: the first `.git` up from `folder` is a folder
// of this user's own (no file or link, no commondir) that git takes for a repository,
// in a folder of this user's own, no folder below it looks like a repository itself,
// and all of them lie on one file system, where git's search ends. None whenever in
// doubt (git is then asked), or where the repository's configuration says otherwise
// (the wrapper reads it after).
std::optional<std::string> plain_work_tree_above(const std::string& folder);

}  // namespace tool::shell
