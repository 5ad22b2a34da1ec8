// Request tasks (exec, reads, pulls, tool-server calls): each runs on a thread of the
// set so the read loop goes on at once. Commands and the other requests each have a
// lane with a fixed number of threads and a bounded queue, so whatever the agent sends,
// the daemon's threads stay as they are, and hanging commands cannot hold up a file
// read. Tasks outlive the connection that started them and end with the daemon; the
// set joins them all when it goes, dropping what has not started.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tool::bridge {

struct TaskLimits {
  std::size_t running = 16;  // threads of a lane
  std::size_t waiting = 64;  // tasks of a lane queued for a free thread
};

class Tasks {
 public:
  enum class Lane { command, request };

  explicit Tasks(TaskLimits limits = {});
  ~Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;

  // Runs `work` now or once a thread of its lane is free; false, and `work` dropped,
  // when as many tasks wait as the lane lets wait.
  bool spawn(Lane lane, std::function<void()> work);
  void join_all();

  const TaskLimits& limits() const { return limits_; }

 private:
  struct Worker {
    std::jthread thread;
    bool done = false;  // written under the set's mutex
  };
  struct LaneState {
    std::list<Worker> workers;
    std::size_t busy = 0;  // workers not yet done
    std::deque<std::function<void()>> queue;
  };
  void work_on(LaneState& lane, Worker& self, std::function<void()> first);
  LaneState& state_of(Lane lane) { return lane == Lane::command ? commands_ : requests_; }

  const TaskLimits limits_;
  std::mutex mutex_;
  LaneState commands_;
  LaneState requests_;
};

}  // namespace tool::bridge
