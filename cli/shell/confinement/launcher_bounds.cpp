#include "cli/shell/confinement/launcher_bounds.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/address_sanitizer.h"
#include "base/unique_fd.h"

namespace tool::shell {

namespace {

using Capabilities = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool capabilities(Capabilities& into) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, into) == 0;
}

bool write_text(const char* path, const std::string& text) {
  base::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
  return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Every capability goes but, where `keep_mount_right`, the right to mount, which stays
// with the launcher alone: a command it starts runs as an ordinary user that gains no
// capability as it starts, with none left to inherit or to take up again.
std::expected<void, std::string> drop_capabilities(bool keep_mount_right) {
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    return std::unexpected(std::string("cannot clear the ambient capabilities: ") + std::strerror(errno));
  }
  // Where the launcher may (in a user namespace of its own), nothing it starts can
  // ever hold a capability again either.
  for (int capability = 0; capability <= CAP_LAST_CAP; ++capability) {
    (void)::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  Capabilities kept{};
  if (keep_mount_right) {
    kept[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective = kept[CAP_TO_INDEX(CAP_SYS_ADMIN)].permitted = CAP_TO_MASK(CAP_SYS_ADMIN);
  }
  if (::syscall(SYS_capset, &header, kept) != 0) {
    return std::unexpected(std::string("cannot drop capabilities: ") + std::strerror(errno));
  }
  Capabilities left{};
  if (!capabilities(left)) return std::unexpected("cannot read the capabilities left");
  for (std::size_t word = 0; word < std::size(left); ++word) {
    if (left[word].effective != kept[word].effective || left[word].permitted != kept[word].permitted ||
        left[word].inheritable != 0) {
      return std::unexpected("a capability is left after dropping them all");
    }
  }
  return {};
}

// This process's uid_map as it reads now (it changes when the launcher moves into a user
// namespace of its own); none when it cannot be read.
std::optional<std::string> read_uid_map() {
  base::UniqueFd fd(::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[256];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

// Whether this process's user is the machine's root outside: "1000 0 1" in its uid_map.
bool root_outside() {
  const auto map = read_uid_map();
  if (!map) return false;
  unsigned long inside = 0, outside = 0, count = 0;
  const uid_t uid = ::getuid();
  for (const char* line = map->c_str(); line != nullptr && *line != '\0';) {
    if (std::sscanf(line, "%lu %lu %lu", &inside, &outside, &count) == 3 && uid >= inside && uid - inside < count) {
      return outside + (uid - inside) == 0;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return false;
}

// The launcher moves into a user and mount namespace of its own, which maps its one
// user as it is: there it may mount, over what bubblewrap mounted (which stays as it
// is, locked to the namespace below) and for every command it starts after.
std::expected<void, std::string> enter_own_namespace() {
  const auto failed = [](const char* step) { return std::unexpected(std::string(step) + ": " + std::strerror(errno)); };
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return failed("unshare");
  if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !write_text("/proc/self/gid_map", gid + " " + gid + " 1")) {
    return failed("id maps");
  }
  return {};
}

// /proc/sys read-only for the launcher and every command.
std::expected<void, std::string> make_kernel_settings_read_only() {
  const auto failed = [](const char* step) {
    return std::unexpected(std::string("cannot make the kernel's settings read-only: ") + step + ": " +
                           std::strerror(errno));
  };
  // A remount in a user namespace keeps the flags the namespace's /proc was mounted with.
  constexpr unsigned long kProcFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
  if (::mount("/proc/sys", "/proc/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0) return failed("bind");
  if (::mount(nullptr, "/proc/sys", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kProcFlags, nullptr) != 0) {
    return failed("remount");
  }
  return {};
}

bool set_limit(int resource, std::uint64_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

// A user namespace bubblewrap made maps a few ids; the machine's own maps them all.
bool in_initial_user_namespace() {
  const auto map = read_uid_map();
  return !map || map->find("4294967295") != std::string::npos;
}

}  // namespace

std::expected<bool, std::string> hold_to_bounds(const CommandBounds& bounds) {
  // The kernel does not count processes of the machine's root against a limit, so the
  // numbers they can take are bounded instead. Kernels before 6.14 have one such bound
  // for the whole machine, which a process namespace cannot set; then only the
  // launcher's count holds the namespace to its bound. The kernel lets the machine's
  // root write its settings by file permission alone: a command could raise that bound
  // again, or name a program of its own for the kernel to run outside
  // (kernel.core_pattern). So they are read-only for commands.
  const bool root = root_outside();
  const bool initial_user_namespace = in_initial_user_namespace();
  if (root) {
    (void)write_text("/proc/sys/kernel/pid_max", std::to_string(bounds.processes + kReservedProcessNumbers + 1));
  }
  const auto own_namespace = enter_own_namespace();
  if (root) {
    if (!own_namespace) return std::unexpected("cannot make the kernel's settings read-only: " + own_namespace.error());
    if (auto kept = make_kernel_settings_read_only(); !kept) return std::unexpected(kept.error());
  }
  // A user that is root in the namespace would take every capability up again as it
  // starts a program: then the launcher keeps none either.
  const bool mount_right = own_namespace.has_value() && ::getuid() != 0 && ::geteuid() != 0;
  if (auto dropped = drop_capabilities(mount_right); !dropped) return std::unexpected(dropped.error());
  // An address-sanitizer build reserves terabytes of shadow memory at start, which the
  // kernel counts as data: the launcher and the tool's own wrappers could not start.
#if !defined(KESTRELON_ADDRESS_SANITIZER)
  if (!set_limit(RLIMIT_DATA, bounds.memory_bytes)) {
    return std::unexpected(std::string("cannot set the memory limit: ") + std::strerror(errno));
  }
#endif
  // In the machine's own user namespace (bubblewrap installed setuid) the count would be
  // of all the user's processes, the desktop's too.
  if (!initial_user_namespace && !set_limit(RLIMIT_NPROC, bounds.processes)) {
    return std::unexpected(std::string("cannot set the process limit: ") + std::strerror(errno));
  }
  // Under memory pressure, the kernel ends a command before the user's programs.
  (void)write_text("/proc/self/oom_score_adj", "1000");
  return mount_right;
}

}  // namespace tool::shell
