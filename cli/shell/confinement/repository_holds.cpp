#include "cli/shell/confinement/repository_holds.h"

#include <fcntl.h>
#include <linux/mount.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <ranges>

#include "cli/shell/confinement/passed_descriptors.h"
#include "cli/shell/confinement/small_file.h"

namespace tool::shell {

namespace {

using base::UniqueFd;

// Askers waiting or holding at once; a call beyond them is let go unanswered.
constexpr std::size_t kMostAskers = 64;
// Read-only once made: the mode is only for the launcher to make the pipe.
constexpr std::string_view kPlacesOptions = "size=4k,mode=0755";
// Room for the largest files every asker may hold at once.
constexpr std::string_view kCopiesSize = "130m";

std::string hold_failure(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

int descriptor_or_none(long result) { return result < 0 ? -1 : static_cast<int>(result); }

UniqueFd tree_of(int from, const char* name, unsigned flags) {
  return UniqueFd(descriptor_or_none(::syscall(SYS_open_tree, from, name, flags | OPEN_TREE_CLOEXEC)));
}

bool move_onto(const UniqueFd& tree, int target) {
  return ::syscall(SYS_move_mount, tree.get(), "", target, "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) == 0;
}

bool unmount_held(const UniqueFd& mounted) {
  return ::umount2(("/proc/self/fd/" + std::to_string(mounted.get())).c_str(), MNT_DETACH) == 0;
}

// A small file system of the launcher's own that no path reaches.
std::expected<UniqueFd, std::string> detached_tmpfs() {
  const UniqueFd context(descriptor_or_none(::syscall(SYS_fsopen, "tmpfs", FSOPEN_CLOEXEC)));
  if (!context) return std::unexpected(hold_failure("cannot make a file system for the copies"));
  if (::syscall(SYS_fsconfig, context.get(), FSCONFIG_SET_STRING, "size", std::string(kCopiesSize).c_str(), 0) != 0 ||
      ::syscall(SYS_fsconfig, context.get(), FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0) {
    return std::unexpected(hold_failure("cannot make a file system for the copies"));
  }
  UniqueFd mounted(descriptor_or_none(::syscall(SYS_fsmount, context.get(), FSMOUNT_CLOEXEC,
                                       MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC)));
  if (!mounted) return std::unexpected(hold_failure("cannot make a file system for the copies"));
  return mounted;
}

// The whole of a regular file, read through the asker's own descriptor.
std::expected<std::string, std::string> held_bytes_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(hold_failure("cannot look at a file to hold"));
  if (!S_ISREG(status.st_mode)) return std::unexpected("a file to hold is not a regular file");
  auto bytes = read_small_descriptor(fd, kMostHeldBytes);
  if (!bytes && bytes.error() == EFBIG) return std::unexpected("a file to hold is larger than 1 MiB");
  if (!bytes) return std::unexpected(std::string("cannot read a file to hold: ") + std::strerror(bytes.error()));
  return std::move(*bytes);
}

bool write_copy(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Where `fd` is, as a path of this namespace.
std::optional<std::string> path_of(const UniqueFd& fd) {
  char buffer[PATH_MAX];
  const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), buffer, sizeof buffer);
  if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffer || buffer[0] != '/') return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

bool same_file(int a, int b) {
  struct stat first {}, second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// `target` as reached through `placed`, a mount already put in place at `placed_at`
// above it: the same file or folder, on that mount.
std::expected<UniqueFd, std::string> reached_through(const UniqueFd& placed, std::string_view placed_at,
                                                     std::string_view target_at, const UniqueFd& target) {
  UniqueFd at;
  for (std::string_view rest = target_at.substr(placed_at.size() + 1); !rest.empty();) {
    const auto name = std::string(rest.substr(0, rest.find('/')));
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    at = UniqueFd(::openat(at ? at.get() : placed.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!at) return std::unexpected(hold_failure("cannot reach what to hold"));
  }
  if (!at || !same_file(at.get(), target.get())) return std::unexpected("what to hold moved while it was held");
  return at;
}

// The asker's end of its socket pair, taken from it as the call says; none when the
// call does not name a socket pair that process made.
UniqueFd take_socket(const HoldCall& call) {
  if (call.pid == ::getpid()) return {};
  const UniqueFd process(descriptor_or_none(::syscall(SYS_pidfd_open, call.pid, 0)));
  if (!process) return {};
  UniqueFd socket(descriptor_or_none(::syscall(SYS_pidfd_getfd, process.get(), call.fd, 0)));
  if (!socket) return {};
  struct stat status {};
  int type = 0;
  socklen_t type_size = sizeof type;
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  if (::fstat(socket.get(), &status) != 0 || !S_ISSOCK(status.st_mode) ||
      ::getsockopt(socket.get(), SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_SEQPACKET ||
      ::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.pid != call.pid) {
    return {};
  }
  ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);
  return socket;
}

// One request: its words and the descriptors it carries, none left open on a bad one.
std::expected<std::pair<HoldRequest, std::vector<UniqueFd>>, std::string> receive_request(int socket, bool& closed) {
  char data[16];
  iovec io{data, sizeof data};
  alignas(cmsghdr) char control[CMSG_SPACE(kMostHoldDescriptors * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
  if (got <= 0) return std::unexpected("no request");
  auto fds = passed_descriptors(message);
  if ((message.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) != 0) return std::unexpected("a request to hold a repository is too long");
  auto request = decode_hold_request(std::string_view(data, static_cast<std::size_t>(got)));
  if (!request) return std::unexpected(request.error());
  if (fds.size() != static_cast<std::size_t>(request->pinned) + request->files) {
    return std::unexpected("a request to hold a repository carries other descriptors than it names");
  }
  return std::pair{*request, std::move(fds)};
}

}  // namespace

std::expected<RepositoryHolds, std::string> RepositoryHolds::open() {
  auto copies = detached_tmpfs();
  if (!copies) return std::unexpected(copies.error());
  struct stat copies_status {};
  if (::fstat(copies->get(), &copies_status) != 0) return std::unexpected(hold_failure("cannot look at the copies' file system"));
  const std::string places(kHoldPlaces);
  if (::mount("tmpfs", places.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, std::string(kPlacesOptions).c_str()) != 0) {
    return std::unexpected(hold_failure("cannot make the folder calls to hold a repository come by"));
  }
  // A folder left half made is taken away again: commands could write there.
  const auto abandon = [&](std::string_view what) {
    auto why = hold_failure(what);
    (void)::umount2(places.c_str(), MNT_DETACH);
    return std::unexpected(std::move(why));
  };
  // Anyone in the namespace may call: the pipe is written, never read, by commands.
  if (::mknod(std::string(kHoldRequests).c_str(), S_IFIFO | 0622, 0) != 0) {
    return abandon("cannot make the pipe calls to hold a repository come by");
  }
  // Closed before the remount: a file open for writing would keep the folder writable.
  UniqueFd device(::open(std::string(kHeldCopiesDevice).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
  const bool said = device && write_copy(device.get(), std::to_string(copies_status.st_dev));
  device.reset();
  if (!said) return abandon("cannot say where held copies lie");
  if (::mount(nullptr, places.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return abandon("cannot make the folder calls to hold a repository come by read-only");
  }
  // Held open for reading and writing, the pipe never reads as ended.
  UniqueFd requests(::open(std::string(kHoldRequests).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!requests) return abandon("cannot open the pipe calls to hold a repository come by");
  return RepositoryHolds(std::move(requests), std::move(*copies));
}

RepositoryHolds::RepositoryHolds(UniqueFd requests, UniqueFd copies)
    : requests_(std::move(requests)), copies_(std::move(copies)) {}

RepositoryHolds::~RepositoryHolds() {
  for (auto& asker : askers_) release(asker);
}

void RepositoryHolds::add_to_poll(std::vector<pollfd>& fds) const {
  fds.push_back({requests_.get(), POLLIN, 0});
  for (const auto& asker : askers_) {
    fds.push_back({asker.socket.get(), static_cast<short>(asker.held ? POLLIN | POLLRDHUP : POLLIN), 0});
  }
}

void RepositoryHolds::serve(std::span<const pollfd> ready) {
  if (ready.empty()) return;
  auto asker = askers_.begin();
  for (const auto& entry : ready.subspan(1)) {
    if (asker == askers_.end()) break;
    if (entry.revents != 0) {
      if ((entry.revents & POLLIN) != 0) asker->held ? hand_back(*asker) : answer(*asker);
      if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) asker->finished = true;
    }
    if (asker->finished) release(*asker);
    asker = asker->finished ? askers_.erase(asker) : std::next(asker);
  }
  if ((ready.front().revents & POLLIN) != 0) take_calls();
}

void RepositoryHolds::take_calls() {
  char buffer[kHoldCallSize * 32];
  for (;;) {
    const ssize_t got = ::read(requests_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    pending_.append(buffer, static_cast<std::size_t>(got));
    // Calls are written whole; bytes that are not one are dropped, and whatever was
    // read with them.
    while (pending_.size() >= kHoldCallSize) {
      const auto call = decode_hold_call(std::string_view(pending_).substr(0, kHoldCallSize));
      if (!call) {
        pending_.clear();
        break;
      }
      pending_.erase(0, kHoldCallSize);
      if (askers_.size() >= kMostAskers) continue;
      if (auto socket = take_socket(*call)) askers_.push_back(Asker{.socket = std::move(socket)});
    }
  }
}

void RepositoryHolds::answer(Asker& asker) {
  bool closed = false;
  auto request = receive_request(asker.socket.get(), closed);
  if (closed) {
    asker.finished = true;
    return;
  }
  HoldAnswer held = request ? HoldAnswer() : HoldAnswer(std::unexpect, request.error());
  if (request) {
    const std::span<const UniqueFd> fds(request->second);
    const auto pinned = request->first.pinned;
    // The folders first, the outermost first, each shown over itself (recursively: the same
    // entries, now where a mount begins, which nothing can rename, remove or replace), then
    // the files, each within the mounts before it: so one unmount of the outermost hands
    // them all back, as each unmount waits out the kernel's grace period. A write through
    // a folder opened before lands in the file under its copy, which git does not read.
    for (std::size_t i = pinned; i-- > 0 && held;) {
      struct stat status {};
      const auto& folder = fds[i];
      auto tree = tree_of(folder.get(), "", OPEN_TREE_CLONE | AT_RECURSIVE | AT_EMPTY_PATH);
      if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        held = std::unexpected("a folder to pin is not a folder");
      } else if (!tree) {
        held = std::unexpected(hold_failure("cannot pin a folder"));
      } else if (auto placed = place(std::move(tree), folder, asker); !placed) {
        held = std::unexpected(placed.error());
      }
    }
    if (held) held = hold_files(fds.subspan(pinned), asker);
  }
  if (!held) release(asker);
  const auto text = encode_hold_answer(held);
  const bool sent = ::send(asker.socket.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                    static_cast<ssize_t>(text.size());
  asker.held = held.has_value() && sent;
  asker.finished = !asker.held;
}

// Once git has ended, its wrapper asks for the repository back and waits for the word
// that it is let go: a command run next finds it as it is.
void RepositoryHolds::hand_back(Asker& asker) {
  char word = 0;
  const ssize_t got = ::recv(asker.socket.get(), &word, 1, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  release(asker);
  if (got == 1 && word == kReleaseWord) (void)::send(asker.socket.get(), &kReleasedWord, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  asker.finished = true;
}

// Each file's bytes now, as a read-only copy put over the file itself.
HoldAnswer RepositoryHolds::hold_files(std::span<const UniqueFd> files, Asker& into) {
  std::vector<FileIdentity> copies;
  for (const auto& file : files) {
    auto bytes = held_bytes_of(file.get());
    if (!bytes) return std::unexpected(bytes.error());
    auto name = std::to_string(next_copy_++);
    const UniqueFd copy(::openat(copies_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
    if (!copy) return std::unexpected(hold_failure("cannot copy a file to hold"));
    into.copies.push_back(std::move(name));
    if (!write_copy(copy.get(), *bytes)) return std::unexpected(hold_failure("cannot copy a file to hold"));
    // Read-only where it is put: only the launcher reaches the copies' own mount.
    auto tree = tree_of(copies_.get(), into.copies.back().c_str(), OPEN_TREE_CLONE);
    mount_attr read_only{};
    read_only.attr_set = MOUNT_ATTR_RDONLY;
    if (!tree || ::syscall(SYS_mount_setattr, tree.get(), "", AT_EMPTY_PATH, &read_only, sizeof read_only) != 0) {
      return std::unexpected(hold_failure("cannot hold a file"));
    }
    struct stat status {};
    if (::fstat(tree.get(), &status) != 0) return std::unexpected(hold_failure("cannot look at a held file"));
    if (auto placed = place(std::move(tree), file, into); !placed) return std::unexpected(placed.error());
    copies.push_back({status.st_dev, status.st_ino});
  }
  return copies;
}

std::expected<void, std::string> RepositoryHolds::place(UniqueFd tree, const UniqueFd& target, Asker& into) {
  const auto target_at = path_of(target);
  if (!target_at) return std::unexpected("cannot tell where a file or folder to hold is");
  const auto within = std::ranges::find_if(into.placed | std::views::reverse, [&](const Asker::Placed& placed) {
    return target_at->starts_with(placed.path + "/");
  });
  UniqueFd through;
  if (within != std::ranges::rend(into.placed)) {
    auto reached = reached_through(within->tree, within->path, *target_at, target);
    if (!reached) return std::unexpected(reached.error());
    through = std::move(*reached);
  }
  if (!move_onto(tree, through ? through.get() : target.get())) return std::unexpected(hold_failure("cannot hold a file or folder"));
  into.placed.push_back({*target_at, std::move(tree), within != std::ranges::rend(into.placed)});
  return {};
}

void RepositoryHolds::release(Asker& asker) {
  // What lies within another goes as that one is taken away.
  for (auto placed = asker.placed.rbegin(); placed != asker.placed.rend(); ++placed) {
    if (!placed->within_another) (void)unmount_held(placed->tree);
  }
  asker.placed.clear();
  for (const auto& name : asker.copies) (void)::unlinkat(copies_.get(), name.c_str(), 0);
  asker.copies.clear();
}

}  // namespace tool::shell
