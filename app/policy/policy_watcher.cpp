/*
 * Turns bursts of changes to the policy files into single callbacks. spawn_watcher ties a file
 * watcher to a PolicyWatcher; matching events call signal, which only raises a counter and wakes
 * the object's own thread, and that thread waits out the quiet period in quiet_loop and runs the
 * callback. pending_ and closed_ are shared between the threads under mutex_.
 */
#include "app/policy/policy_watcher.h"

#include <array>

#include "app/log_targets.h"
#include "app/policy/policy_file.h"
#include "base/log.h"

namespace app::policy {
namespace {

std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  // canonical fails for a file that does not exist, for example one just deleted, and the path is
  // then compared as given.
  return error ? path : resolved;
}

void disabled(std::string_view outcome, const std::filesystem::path* folder, const std::string& detail) {
  if (folder != nullptr) {
    base::log::warn(log_targets::kPolicy, "policy watcher disabled for this session",
                    {{"action", "policy_watcher"}, {"outcome", outcome}, {"dir", folder->string()}, {"detail", detail}});
  } else {
    base::log::warn(log_targets::kPolicy, "policy watcher disabled for this session",
                    {{"action", "policy_watcher"}, {"outcome", outcome}, {"detail", detail}});
  }
}

}  // namespace

PolicyWatcher::PolicyWatcher(std::function<void()> callback, std::chrono::milliseconds quiet)
    : callback_(std::move(callback)), quiet_(quiet) {
  // Started in the body, when the members the loop uses are all built.
  thread_ = std::thread([this] { quiet_loop(); });
}

PolicyWatcher::~PolicyWatcher() {
  watcher_.reset();
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or the loop could test closed_, miss the wake-up and sleep on, leaving
    // join waiting.
    closed_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PolicyWatcher::signal() {
  {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  changed_.notify_all();
}

// With a quiet period of 300 ms, signals at 0, 100 and 250 ms give one callback at about 550 ms.
void PolicyWatcher::quiet_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return pending_ > 0 || closed_; });
    if (closed_) return;
    // Every further signal restarts the quiet period; the burst's last one counts.
    while (pending_ > 0 && !closed_) {
      pending_ = 0;
      changed_.wait_for(lock, quiet_, [this] { return pending_ > 0 || closed_; });
    }
    if (closed_) return;
    // signal must not wait for a slow callback; changes counted meanwhile start a new round after
    // it.
    lock.unlock();
    callback_();
    lock.lock();
  }
}

bool names_policy_file(const std::filesystem::path& folder, const std::filesystem::path& changed) {
  const std::array<std::string_view, 3> names = {kFilePolicyFile, kExecPolicyFile, kMcpServersFile};
  for (const auto name : names) {
    const auto watched = folder / name;
    if (changed == watched) return true;
    if (canonical_or_given(changed) == canonical_or_given(watched)) return true;
  }
  return false;
}

std::unique_ptr<PolicyWatcher> spawn_watcher(const std::filesystem::path& folder, std::function<void()> callback,
                                             std::chrono::milliseconds quiet) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    disabled("dir_create_failed", &folder, error.message());
    return nullptr;
  }
  auto policy = std::make_unique<PolicyWatcher>(std::move(callback), quiet);
  // The raw pointer holds because the notifier goes first: on a failed return as the later local,
  // afterwards in ~PolicyWatcher.
  auto notifier = watch::make_file_watcher([raw = policy.get(), folder](const watch::WatchEvent& event) {
    if (names_policy_file(folder, event.path)) raw->signal();
  });
  if (!notifier) {
    disabled("create_failed", nullptr, notifier.error());
    return nullptr;
  }
  if (auto watching = (*notifier)->watch(folder); !watching) {
    disabled("watch_failed", &folder, watching.error());
    return nullptr;
  }
  policy->attach(std::move(*notifier));
  return policy;
}

}  // namespace app::policy
