#include "cli/bridge/tasks.h"

namespace tool::bridge {

Tasks::Tasks(TaskLimits limits) : limits_(limits) {}

Tasks::~Tasks() { join_all(); }

bool Tasks::spawn(Lane which, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  LaneState& lane = state_of(which);
  // A finished thread is joined outside its own body, so this never joins itself.
  lane.workers.remove_if([](const Worker& worker) { return worker.done; });
  if (!lane.idle.empty()) {
    Worker* waiting = lane.idle.front();
    lane.idle.pop_front();
    ++lane.busy;
    waiting->next = std::move(work);
    waiting->handed.release();
    return true;
  }
  if (lane.busy >= limits_.running) {
    if (lane.queue.size() >= limits_.waiting) return false;
    lane.queue.push_back(std::move(work));
    return true;
  }
  ++lane.busy;
  Worker& worker = lane.workers.emplace_back();
  worker.thread = std::jthread([this, &lane, &worker, work = std::move(work)]() mutable {
    work_on(lane, worker, std::move(work));
  });
  return true;
}

// Runs `first`, then whatever waits in the lane; then waits for the next task unless
// another thread of the lane does already.
void Tasks::work_on(LaneState& lane, Worker& self, std::function<void()> first) {
  for (auto work = std::move(first);;) {
    work();
    // What the task holds (a connection's socket) goes with it, not with the wait.
    work = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!lane.queue.empty()) {
        work = std::move(lane.queue.front());
        lane.queue.pop_front();
      } else {
        --lane.busy;
        if (joining_ || !lane.idle.empty()) {
          self.done = true;
          return;
        }
        lane.idle.push_back(&self);
      }
    }
    if (work) continue;
    self.handed.acquire();
    if (self.next == nullptr) {  // the set is being joined
      std::lock_guard lock(mutex_);
      self.done = true;
      return;
    }
    work = std::move(self.next);
    self.next = nullptr;
  }
}

std::size_t Tasks::waiting_threads(Lane which) {
  std::lock_guard lock(mutex_);
  return state_of(which).idle.size();
}

void Tasks::join_all() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    joining_ = true;
    for (LaneState* lane : {&commands_, &requests_}) {
      lane->queue.clear();
      // Each released once, and taken out of reach of a later spawn.
      for (Worker* waiting : lane->idle) waiting->handed.release();
      lane->idle.clear();
      all.splice(all.end(), lane->workers);
    }
  }
  // Each worker finds the queue empty after its current task and ends.
  all.clear();
  std::lock_guard lock(mutex_);
  joining_ = false;
}

}  // namespace tool::bridge
