#include "cli/bridge/tasks.h"

namespace tool::bridge {

Tasks::Tasks(TaskLimits limits) : limits_(limits) {}

Tasks::~Tasks() { join_all(); }

bool Tasks::spawn(Lane which, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  LaneState& lane = state_of(which);
  // A finished thread is joined outside its own body, so this never joins itself.
  lane.workers.remove_if([](const Worker& worker) { return worker.done; });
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

// Runs `first`, then whatever waits in the lane, until nothing does.
void Tasks::work_on(LaneState& lane, Worker& self, std::function<void()> first) {
  for (auto work = std::move(first);;) {
    work();
    std::lock_guard lock(mutex_);
    if (lane.queue.empty()) {
      --lane.busy;
      self.done = true;
      return;
    }
    work = std::move(lane.queue.front());
    lane.queue.pop_front();
  }
}

void Tasks::join_all() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    for (LaneState* lane : {&commands_, &requests_}) {
      lane->queue.clear();
      all.splice(all.end(), lane->workers);
    }
  }
  // Each worker finds the queue empty after its current task and ends.
  all.clear();
}

}  // namespace tool::bridge
