#include "cli/bridge/tasks.h"

namespace tool::bridge {

Tasks::~Tasks() { join_all(); }

void Tasks::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  reap_locked();
  auto done = std::make_shared<bool>(false);
  tasks_.push_back(Task{std::jthread([this, done, work = std::move(work)] {
                          work();
                          std::lock_guard finished(mutex_);
                          *done = true;
                        }),
                        done});
}

void Tasks::reap_locked() {
  // A finished thread is joined outside its own body, so this never joins itself.
  tasks_.remove_if([](const Task& task) { return *task.done; });
}

void Tasks::join_all() {
  std::list<Task> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(tasks_);
  }
  all.clear();
}

}  // namespace tool::bridge
