#include "base/internal/left_running.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/pipe_read.h"
#include "base/process.h"

namespace base::process {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd, the end of the child is looked for this often.
constexpr std::chrono::milliseconds kExitCheck{10};

// The watchers running now, each woken through its eventfd when quitting ends them.
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uint64_t, int> wakes;       // guarded by mutex
  std::uint64_t next_id = 0;                // guarded by mutex
  std::chrono::milliseconds kill_after{2000};  // guarded by mutex: SIGTERM to SIGKILL
};

Registry& registry() {
  static auto* const shared = new Registry;  // never destroyed: watchers may outlive static destruction
  return *shared;
}

void wake(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

class Watcher {
 public:
  Watcher(internal::LeftChild child, std::uint64_t id, UniqueFd wake)
      : child_(std::move(child)), id_(id), wake_(std::move(wake)) {}

  void run() {
    while (!has_ended(child_.pid)) wait_once();
    // What an ended child started goes with it; its group id is still ours, the leader unreaped.
    if (ending_) signal(SIGKILL);
    while (::waitpid(child_.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.wakes.erase(id_);
    shared.changed.notify_all();
  }

 private:
  void signal(int sig) const { ::kill(child_.own_group ? -child_.pid : child_.pid, sig); }

  void wait_once() {
    std::array<pollfd, 4> fds = {{{child_.out.get(), POLLIN, 0},
                                  {child_.err.get(), POLLIN, 0},
                                  {child_.pidfd.get(), POLLIN, 0},
                                  {wake_.get(), POLLIN, 0}}};
    std::optional<Clock::time_point> next;
    if (!child_.pidfd) next = Clock::now() + kExitCheck;
    if (kill_at_ && (!next || *kill_at_ < *next)) next = kill_at_;
    int timeout = -1;
    if (next) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      // Nothing left to poll with: the child is only looked after at intervals.
      std::this_thread::sleep_for(kExitCheck);
      return;
    }
    const PipeSink drop = [](std::string_view) {};
    if (fds[0].revents != 0) read_available(child_.out, buffer_, drop);
    if (fds[1].revents != 0) read_available(child_.err, buffer_, drop);
    if (fds[3].revents != 0) end();
    if (kill_at_ && Clock::now() >= *kill_at_) {
      signal(SIGKILL);
      kill_at_.reset();
    }
  }

  void end() {
    std::uint64_t count = 0;
    (void)!::read(wake_.get(), &count, sizeof count);
    if (ending_) return;
    ending_ = true;
    signal(SIGTERM);
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    kill_at_ = Clock::now() + shared.kill_after;
  }

  internal::LeftChild child_;
  std::uint64_t id_;
  UniqueFd wake_;
  bool ending_ = false;
  std::optional<Clock::time_point> kill_at_;
  std::array<char, 4096> buffer_{};
};

}  // namespace

namespace internal {

void leave_running(LeftChild child) noexcept {
  UniqueFd wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  auto& shared = registry();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(shared.mutex);
    id = shared.next_id++;
    if (wake_fd) shared.wakes.emplace(id, wake_fd.get());
  }
  const pid_t pid = child.pid;
  const bool own_group = child.own_group;
  try {
    std::thread([watcher = std::make_shared<Watcher>(std::move(child), id, std::move(wake_fd))] { watcher->run(); })
        .detach();
  } catch (...) {
    // No thread to watch it: it cannot be left running unwatched, so it ends now.
    ::kill(own_group ? -pid : pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(shared.mutex);
    shared.wakes.erase(id);
    shared.changed.notify_all();
  }
}

}  // namespace internal

bool end_left_running(std::chrono::milliseconds limit) {
  auto& shared = registry();
  std::unique_lock lock(shared.mutex);
  shared.kill_after = limit / 2;
  for (const auto& [id, fd] : shared.wakes) wake(fd);
  return shared.changed.wait_for(lock, limit, [&] { return shared.wakes.empty(); });
}

}  // namespace base::process
