#include "cli/shell/confinement/git_read_only_repository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "cli/shell/confinement/git_config_text.h"
#include "cli/shell/confinement/repository_hold_request.h"
#include "cli/shell/confinement/small_file.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

// The entries git takes for signs of a repository's own folder.
constexpr std::string_view kRepositoryEntries[] = {"HEAD", "objects", "refs", "commondir", "gitdir"};
// What the configuration may not mention: other files it would read, a work tree git would
// take from it (which the wrapper's locating handles).
constexpr std::string_view kLocatingWords[] = {"include", "worktree"};
constexpr std::size_t kLargestConfigRead = 1 << 20;

// Whether `path` is where a mount begins: nothing can rename it away.
bool is_mount_root(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) return false;
  return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Whether `path` is there (not following a link); none when that cannot be told.
std::optional<bool> entry_present(const std::string& path, struct stat& status) {
  if (::lstat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  return std::nullopt;
}

std::optional<bool> entry_present(const std::string& path) {
  struct stat status {};
  return entry_present(path, status);
}

// The whole of a small file, none when it cannot be read whole.
std::optional<std::string> config_text(const std::string& path) {
  // Without waiting: what was a file a moment ago may be a pipe by now.
  auto bytes = read_small_file(path, kLargestConfigRead, O_NOFOLLOW | O_NONBLOCK);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool is_hex_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether git takes `git_dir` for a repository, so that it looks no further up: its
// objects and refs folders are there and its HEAD names a branch or a commit.
bool takes_for_repository(const std::string& git_dir) {
  struct stat status {};
  for (const char* folder : {"objects", "refs"}) {
    if (entry_present(child_path(git_dir, folder), status) != true || !S_ISDIR(status.st_mode)) return false;
  }
  const auto head_path = child_path(git_dir, "HEAD");
  if (entry_present(head_path, status) != true || !S_ISREG(status.st_mode)) return false;
  auto head = config_text(head_path);
  if (!head) return false;
  if (head->ends_with('\n')) head->pop_back();
  return head->starts_with("ref: refs/") || is_hex_id(*head);
}

// The same, where nothing on the way to them may be the agent's to change.
bool git_stops_at(const std::string& git_dir) {
  return takes_for_repository(git_dir) && !agent_could_write(child_path(git_dir, "HEAD"));
}

// Whether git may run as it is in the repository `git_dir` (a folder) of `work_tree`.
bool runs_as_it_is(const std::string& git_dir, const struct stat& git_dir_status, const std::string& work_tree) {
  struct stat tree_status {};
  if (::lstat(work_tree.c_str(), &tree_status) != 0) return false;
  // Git refuses another user's repository; the wrapper's locating says so.
  if (git_dir_status.st_uid != ::geteuid() || tree_status.st_uid != ::geteuid()) return false;
  if (entry_present(child_path(git_dir, "commondir")) != false ||
      entry_present(child_path(git_dir, "config.worktree")) != false) {
    return false;
  }
  const auto config = child_path(git_dir, "config");
  if (agent_could_write(config) || agent_could_write(child_path(git_dir, "config.worktree"))) return false;
  const auto text = config_text(config);
  return text && std::ranges::none_of(kLocatingWords, [&](std::string_view word) { return text_mentions(*text, word); }) &&
         git_stops_at(git_dir);
}

// Whether a command here could write `path` (a missing one: no), or make it writable: a
// mode that forbids writing stops no one on a file system mounted writable where the
// file is theirs, as they may change the mode. A copy the launcher holds over one of the
// agent's files while a git runs stands for that file. In doubt, yes.
bool could_write_entry(const std::string& path) {
  if (::access(path.c_str(), W_OK) == 0) return true;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno != ENOENT;
  if (is_held_copy(status)) return true;
  if (status.st_uid != ::geteuid()) return false;
  struct statvfs mounted {};
  if (::statvfs(path.c_str(), &mounted) != 0) return true;
  return (mounted.f_flag & ST_RDONLY) == 0;
}

// Whether a command could write `at` (clean, absolute) or make, rename or replace it or a
// folder on the way to it, up to where a mount begins.
bool could_change_along(std::string at) {
  if (could_write_entry(at)) return true;
  while (at != "/") {
    const auto slash = at.rfind('/');
    const auto folder = slash == 0 ? std::string("/") : at.substr(0, slash);
    if (!is_mount_root(at) && could_write_entry(folder)) return true;
    at = folder;
  }
  return false;
}

}  // namespace

bool agent_could_write(const std::string& path) {
  const auto written = clean(path);
  const auto resolved = resolve_links(written);
  return could_change_along(written) || (resolved != written && could_change_along(resolved));
}

bool agent_could_move(const std::string& path) {
  if (path == "/" || is_mount_root(path)) return false;
  const auto slash = path.rfind('/');
  return could_write_entry(slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool finds_only_read_only_repositories(const std::string& folder) {
  if (!folder.starts_with('/')) return false;
  // Up from `folder` to the first repository, as git looks: nothing can be made, renamed
  // or replaced on the way, as no command can write any of those folders.
  for (auto level = clean(folder);;) {
    if (could_write_entry(level)) return false;
    if (std::ranges::any_of(kRepositoryEntries, [&](std::string_view name) {
          return entry_present(child_path(level, name)) != false;
        })) {
      return false;
    }
    const auto dot_git = child_path(level, ".git");
    struct stat status {};
    const auto there = entry_present(dot_git, status);
    if (!there) return false;
    if (*there) return S_ISDIR(status.st_mode) && runs_as_it_is(dot_git, status, level);
    if (level == "/") return false;
    const auto slash = level.rfind('/');
    level = slash == 0 ? std::string("/") : level.substr(0, slash);
  }
}

std::optional<std::string> plain_work_tree_above(const std::string& folder) {
  if (!folder.starts_with('/') || std::getenv("GIT_CEILING_DIRECTORIES") != nullptr ||
      std::getenv("GIT_DISCOVERY_ACROSS_FILESYSTEM") != nullptr) {
    return std::nullopt;
  }
  struct stat start {};
  if (::lstat(folder.c_str(), &start) != 0) return std::nullopt;
  for (auto level = clean(folder);;) {
    struct stat status {};
    // Git looks no further than its file system.
    if (::lstat(level.c_str(), &status) != 0 || status.st_dev != start.st_dev) return std::nullopt;
    if (std::ranges::any_of(kRepositoryEntries, [&](std::string_view name) {
          return entry_present(child_path(level, name)) != false;
        })) {
      return std::nullopt;
    }
    const auto dot_git = child_path(level, ".git");
    struct stat git_status {};
    const auto there = entry_present(dot_git, git_status);
    if (!there) return std::nullopt;
    if (*there) {
      if (!S_ISDIR(git_status.st_mode) || git_status.st_uid != ::geteuid() || status.st_uid != ::geteuid() ||
          entry_present(child_path(dot_git, "commondir")) != false || !takes_for_repository(dot_git)) {
        return std::nullopt;
      }
      return level;
    }
    if (level == "/") return std::nullopt;
    const auto slash = level.rfind('/');
    level = slash == 0 ? std::string("/") : level.substr(0, slash);
  }
}

}  // namespace tool::shell
