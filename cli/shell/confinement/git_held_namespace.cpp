#include "cli/shell/confinement/git_held_namespace.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/shell/confinement/git_wrapper.h"

namespace tool::shell {

namespace {

// The held files' own file system, bounded a little above what the wrapper reads of each.
constexpr std::string_view kHeldFilesOptions = "mode=0700,size=4m";

std::unexpected<std::string> failed(std::string_view what) {
  return std::unexpected(std::string(what) + ": " + std::strerror(errno));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool write_file(const std::string& path, std::string_view bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0400);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes);
  return ::close(fd) == 0 && written;
}

// This process's user and group, as themselves, in a user namespace it just made.
std::expected<void, std::string> map_self(uid_t uid, gid_t gid) {
  if (!write_file("/proc/self/setgroups", "deny", 0)) return failed("cannot give up the groups");
  if (!write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n", 0)) {
    return failed("cannot map the user");
  }
  if (!write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n", 0)) {
    return failed("cannot map the group");
  }
  return {};
}

std::expected<void, std::string> bind_folder(const std::string& folder, std::string_view place) {
  if (::mount(folder.c_str(), std::string(place).c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return failed("cannot bind " + folder);
  }
  return {};
}

// The held files written to a file system of this namespace's own, made read-only as a
// whole, then each bound over its place (made where it is missing, as git would) and that
// file system's own mount taken away again.
std::expected<void, std::string> hold_files(const std::vector<HeldFile>& files) {
  const std::string scratch(kNoRepository);
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              std::string(kHeldFilesOptions).c_str()) != 0) {
    return failed("cannot make a place for the judged configuration");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!write_file(scratch + "/" + std::to_string(i), files[i].bytes, O_CREAT | O_EXCL)) {
      return failed("cannot write the judged configuration");
    }
  }
  if (::mount(nullptr, scratch.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return failed("cannot make the judged configuration read-only");
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& place = files[i].held_at;
    const int target = ::open(place.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (target < 0) return failed("cannot hold " + place);
    const auto target_path = "/proc/self/fd/" + std::to_string(target);
    const int bound = ::mount((scratch + "/" + std::to_string(i)).c_str(), target_path.c_str(), nullptr, MS_BIND, nullptr);
    ::close(target);
    if (bound != 0) return failed("cannot hold " + place);
  }
  if (::umount2(scratch.c_str(), MNT_DETACH) != 0) return failed("cannot put the judged configuration away");
  return {};
}

// What git runs starts with no capability in this namespace, and can gain none.
std::expected<void, std::string> drop_capabilities() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed("cannot keep git from gaining rights");
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) return failed("cannot give up the namespace's capabilities");
  return {};
}

}  // namespace

std::expected<void, std::string> enter_held_namespace(const HeldRepository& held) {
  const auto uid = ::getuid();
  const auto gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("cannot make a namespace for git");
  if (auto mapped = map_self(uid, gid); !mapped) return mapped;
  // Nothing mounted here reaches the command namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) return failed("cannot keep git's mounts to itself");
  if (auto bound = bind_folder(held.git_dir, kHeldRepository); !bound) return bound;
  if (held.common_dir) {
    if (auto bound = bind_folder(*held.common_dir, kHeldCommon); !bound) return bound;
  }
  if (auto files = hold_files(held.files); !files) return files;
  return drop_capabilities();
}

}  // namespace tool::shell
