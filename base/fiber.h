// Fibers: straight-line code that waits without holding a thread. A fiber runs on a stack
// of its own through an executor that runs everything on one thread (an I/O thread);
// when it waits, that thread goes on with other work and the fiber is resumed there once
// what it waits for happens. A thousand waiting fibers cost a thousand small stacks and
// no thread.
//
// Rules for code on a fiber: it never blocks its thread for long (a lock held across a
// wait would stall every fiber of the thread, and one taken by two fibers of the same
// thread deadlocks it); it waits only through `wait`/`await` here; and it does not wait
// inside a catch block (the thread's record of the exception being handled is shared).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace base::fiber {

// Runs the work it is given later, always on one and the same thread.
using Executor = std::function<void(std::move_only_function<void()>)>;

// Resumes a waiting fiber (or wakes a waiting thread). Call it once, from any thread.
using Wake = std::move_only_function<void()>;

// Starts `body` on a fiber of its own, its first turn through `executor`. What escapes
// `body` is caught and dropped there: a body answers its errors as values.
void spawn(Executor executor, std::move_only_function<void()> body);

// True on a fiber.
bool inside();

// Hands `arm` the wake of the caller and waits until it is called: inside a fiber the
// fiber is suspended and its thread serves others; anywhere else the thread blocks.
void wait(std::move_only_function<void(Wake)> arm);

// `start` begins some work and hands its result to the callback it is given, once, from
// any thread; this waits for that result as `wait` does and answers it.
template <class T>
T await(std::move_only_function<void(std::move_only_function<void(T)>)> start) {
  std::optional<T> result;
  wait([&](Wake wake) {
    start([&result, wake = std::move(wake)](T value) mutable {
      result.emplace(std::move(value));
      wake();
    });
  });
  return std::move(*result);
}

// Fibers started and not yet ended, in the whole process.
std::size_t live();

// A lock that may be held across a wait: one holder at a time, fibers and threads alike,
// taken in the order they asked. A fiber waiting for it is suspended, not its thread.
class Mutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex state_;
  bool held_ = false;         // guarded by state_
  std::deque<Wake> waiting_;  // guarded by state_; each handed the lock in turn
};

}  // namespace base::fiber
