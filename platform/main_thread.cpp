/*
 * Forwards tasks to a queue the handle co-owns, so a post after the queue has closed still reaches
 * a live object and returns false.
 */
#include "platform/main_thread.h"

#include <utility>

#include "platform/internal/task_queue.h"

namespace platform {

MainThread::MainThread(std::shared_ptr<internal::TaskQueue> queue, std::thread::id id)
    : queue_(std::move(queue)), id_(id) {}

bool MainThread::post(std::function<void()> task) const { return queue_->post(std::move(task)); }

}  // namespace platform
