/*
 * Translates a DescriptorSpawn into posix_spawn file actions and attributes, then starts the
 * program. The file actions run in the child in the order they were added: descriptors are placed,
 * the rest closed, then the folder changed. The first setup step that fails skips the later ones
 * through rc, and its code is returned.
 */
#include "cli/shell/descriptor_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cerrno>

extern char** environ;

namespace tool::shell {

namespace {

// Destroys just the parts whose init succeeded; copying is barred because two owners would destroy
// the same part twice.
class SpawnParts {
 public:
  SpawnParts() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
  ~SpawnParts() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }
  bool ok() const { return actions_ok_ && attr_ok_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

}  // namespace

std::expected<pid_t, int> spawn_with_descriptors(const DescriptorSpawn& spawn) {
  // With {1, 0}, copying 1 onto 0 first would leave the second copy reading the new 0, so both
  // targets would be the same file.
  for (const int fd : spawn.descriptors) {
    // A source sitting among the targets could be overwritten before it is copied.
    if (fd >= 0 && fd < static_cast<int>(spawn.descriptors.size())) return std::unexpected(EINVAL);
  }
  SpawnParts parts;
  if (!parts.ok()) return std::unexpected(ENOMEM);
  int rc = 0;
  for (std::size_t target = 0; rc == 0 && target < spawn.descriptors.size(); ++target) {
    const int fd = spawn.descriptors[target];
    const int at = static_cast<int>(target);
    const int null_mode = at == 0 ? O_RDONLY : O_WRONLY;
    rc = fd >= 0 ? ::posix_spawn_file_actions_adddup2(parts.actions(), fd, at)
                 : ::posix_spawn_file_actions_addopen(parts.actions(), at, "/dev/null", null_mode, 0);
  }
  if (rc == 0) {
    // Must follow the copies, since it also closes their sources. It catches inherited descriptors
    // that lack close-on-exec too.
    rc = ::posix_spawn_file_actions_addclosefrom_np(parts.actions(), static_cast<int>(spawn.descriptors.size()));
  }
  if (rc == 0 && spawn.working_dir) {
    rc = ::posix_spawn_file_actions_addchdir_np(parts.actions(), spawn.working_dir->c_str());
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (rc == 0) {
    // Without its flag, an attribute set below would be ignored.
    rc = ::posix_spawnattr_setflags(parts.attr(),
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // Group 0 means the child's own pid, so the returned pid also names the group.
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(parts.attr(), 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(parts.attr(), &none);
  // Signals this process ignores would otherwise stay ignored in the new program.
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(parts.attr(), &all);
  if (rc != 0) return std::unexpected(rc);

  std::vector<std::string> words{spawn.program};
  words.insert(words.end(), spawn.args.begin(), spawn.args.end());
  std::vector<char*> argv;
  for (auto& word : words) {
    // A C string ends at its first null byte, so such a word would reach the program cut short.
    // The argv pointers refer into words, which must not change from here on.
    if (word.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, spawn.program.c_str(), parts.actions(), parts.attr(), argv.data(), environ);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

}  // namespace tool::shell
