// Request tasks (exec, reads, pulls, tool-server calls): each runs on a thread of its
// own so the read loop goes on at once. They outlive the connection that started them
// and end with the daemon; the set joins them all when it goes.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tool::bridge {

class Tasks {
 public:
  Tasks() = default;
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  void spawn(std::function<void()> work);
  void join_all();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<bool> done;  // written under the set's mutex
  };
  void reap_locked();

  std::mutex mutex_;
  std::list<Task> tasks_;
};

}  // namespace tool::bridge
