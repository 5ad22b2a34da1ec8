// A connection's working directory for exec frames that name none: a `cd` in one
// command carries over to the next. Concurrent commands race; the last to end wins.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace tool::handler {

class WorkingDir {
 public:
  explicit WorkingDir(std::string start) : dir_(std::move(start)) {}

  std::string get() const {
    std::lock_guard lock(mutex_);
    return dir_;
  }
  // An empty directory changes nothing.
  void set(std::string dir) {
    if (dir.empty()) return;
    std::lock_guard lock(mutex_);
    dir_ = std::move(dir);
  }

 private:
  mutable std::mutex mutex_;
  std::string dir_;
};

}  // namespace tool::handler
