/*
 * Reports changes in watched folders to a handler, using inotify and one background thread. watch
 * registers a folder and records its path under the kernel's watch descriptor; the thread polls
 * for events, looks the descriptor up and calls the handler with the full path. The map is shared
 * between the two sides under a mutex, and an eventfd wakes the thread when the watcher is
 * destroyed.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "app/file_watcher.h"
#include "base/unique_fd.h"

namespace app::watch {
namespace {

// IN_ONLYDIR is no event: it makes inotify_add_watch fail for a path that is not a folder.
constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The first matching group wins. Masks outside the groups, such as IN_IGNORED after a watch is
// removed, become other, which deliver drops.
WatchEvent::Kind kind_of(std::uint32_t mask) {
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) return WatchEvent::Kind::create;
  if ((mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) return WatchEvent::Kind::remove;
  if ((mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) != 0) return WatchEvent::Kind::modify;
  return WatchEvent::Kind::other;
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(base::UniqueFd inotify, base::UniqueFd wake, WatchHandler handler)
      : inotify_(std::move(inotify)), wake_(std::move(wake)), handler_(std::move(handler)) {
    // Started in the constructor body, when the descriptors, handler, mutex and map that the loop
    // uses already exist.
    thread_ = std::thread([this] { read_loop(); });
  }

  // Must not run on the watcher's own thread, for instance from inside the handler, because a
  // thread cannot join itself.
  ~InotifyWatcher() override {
    const std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

  std::expected<void, std::string> watch(const std::filesystem::path& folder) override {
    const int descriptor = ::inotify_add_watch(inotify_.get(), folder.c_str(), kMask);
    if (descriptor < 0 && errno == ENOSPC) {
      return std::unexpected(std::string("the system's limit on watched folders is reached (fs.inotify.max_user_watches)"));
    }
    if (descriptor < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::lock_guard lock(mutex_);
    // inotify returns the same descriptor for a folder already watched, so watching it by another
    // path replaces the recorded one.
    folders_[descriptor] = folder;
    return {};
  }

 private:
  void read_loop() {
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
      pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got <= 0) continue;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Records vary in length: the 16-byte header is followed by len bytes of padded name, so a
        // len of 16 advances by 32.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        deliver(*event);
      }
    }
  }

  void deliver(const inotify_event& event) {
    std::filesystem::path folder;
    {
      std::lock_guard lock(mutex_);
      const auto found = folders_.find(event.wd);
      if (found == folders_.end()) return;
      // The path is copied so that the handler runs without the mutex and may itself call watch.
      folder = found->second;
    }
    WatchEvent out{kind_of(event.mask), event.len > 0 ? folder / event.name : folder};
    if (out.kind != WatchEvent::Kind::other) handler_(out);
  }

  base::UniqueFd inotify_;
  base::UniqueFd wake_;
  WatchHandler handler_;
  std::mutex mutex_;
  std::map<int, std::filesystem::path> folders_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, std::string> make_file_watcher(WatchHandler handler) {
  base::UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify) return std::unexpected(std::string(std::strerror(errno)));
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return std::unexpected(std::string(std::strerror(errno)));
  return std::make_unique<InotifyWatcher>(std::move(inotify), std::move(wake), std::move(handler));
}

}  // namespace app::watch
