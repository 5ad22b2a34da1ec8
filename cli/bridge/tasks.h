// Request tasks (exec, reads, pulls, tool-server calls): each runs on a thread of the
// set so the read loop goes on at once. Commands and the other requests each have a
// lane with a fixed number of threads and a bounded queue, so whatever the agent sends,
// the daemon's threads stay as they are, and hanging commands cannot hold up a file
// read. A lane keeps one thread that finished waiting for the next task: a thread
// started for each command waits for a processor of its own first, which on a busy
// machine takes longer than the command. Tasks outlive the connection that started them
// and end with the daemon; the set joins them all when it goes, dropping what has not
// started and waking the waiting threads.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore>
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
  // Threads of `lane` waiting for a task.
  std::size_t waiting_threads(Lane lane);

 private:
  struct Worker {
    std::function<void()> next;  // handed to it while it waits, before `handed`
    // Released once a task, or the set's end, is handed to the waiting thread, which
    // then needs no lock to take it: woken by a condition, it would first wait for the
    // lock the waking thread still held.
    std::binary_semaphore handed{0};
    bool done = false;  // written under the set's mutex
    // Last, so that it is joined before the rest of the worker goes.
    std::jthread thread;
  };
  struct LaneState {
    std::list<Worker> workers;
    std::list<Worker*> idle;  // at most one: the thread that waits for the next task
    std::size_t busy = 0;     // workers running a task
    std::deque<std::function<void()>> queue;
  };
  void work_on(LaneState& lane, Worker& self, std::function<void()> first);
  LaneState& state_of(Lane lane) { return lane == Lane::command ? commands_ : requests_; }

  const TaskLimits limits_;
  std::mutex mutex_;
  bool joining_ = false;
  LaneState commands_;
  LaneState requests_;
};

}  // namespace tool::bridge
