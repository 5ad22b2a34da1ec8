#include "base/fiber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// One thread that runs what it is given in order: the executor fibers need.
class OneThread {
 public:
  OneThread() : thread_([this] { run(); }) {}
  ~OneThread() {
    post({});
    thread_.join();
  }

  base::fiber::Executor executor() {
    return [this](std::move_only_function<void()> work) { post(std::move(work)); };
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void post(std::move_only_function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    ready_.notify_one();
  }
  void run() {
    for (;;) {
      std::move_only_function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!work) return;
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> queue_;
  std::thread thread_;
};

// Many fibers wait at once on one thread; each is woken from another thread, goes on
// where it stopped with its own stack intact, and ends; none of it needs a thread more.
TEST(Fiber, ManyWaitOnOneThreadAndGoOnWhereTheyStopped) {
  constexpr int kFibers = 1000;
  OneThread loop;
  const std::size_t before = base::fiber::live();
  std::mutex mutex;
  std::vector<base::fiber::Wake> wakes;
  std::vector<int> ended;
  std::condition_variable changed;

  for (int i = 0; i < kFibers; ++i) {
    base::fiber::spawn(loop.executor(), [&, i] {
      const std::thread::id first = std::this_thread::get_id();
      const int mine = i * 7;  // lives on the fiber's own stack across the wait
      const int got = base::fiber::await<int>([&](std::move_only_function<void(int)> done) {
        std::lock_guard lock(mutex);
        wakes.push_back([done = std::move(done), i]() mutable { done(i); });
        changed.notify_all();
      });
      std::lock_guard lock(mutex);
      if (base::fiber::inside() && first == std::this_thread::get_id() && got == i && mine == i * 7) ended.push_back(i);
      changed.notify_all();
    });
  }
  std::vector<base::fiber::Wake> taken;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return wakes.size() == kFibers; });
    EXPECT_TRUE(ended.empty());
    taken.swap(wakes);
  }
  EXPECT_EQ(base::fiber::live(), before + kFibers);
  std::thread([&] {
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)();
  }).join();

  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return ended.size() == kFibers; });
  EXPECT_EQ(ended.front(), kFibers - 1);  // woken last first
  lock.unlock();
  EXPECT_FALSE(base::fiber::inside());
}

// What escapes a fiber stays in it; outside a fiber, waiting blocks the thread until woken.
TEST(Fiber, AThrowingBodyEndsAloneAndThreadsBlockOutsideFibers) {
  OneThread loop;
  const std::size_t before = base::fiber::live();
  base::fiber::spawn(loop.executor(), [] { throw std::runtime_error("escaped"); });
  const int after = base::fiber::await<int>([&](std::move_only_function<void(int)> done) {
    base::fiber::spawn(loop.executor(), [done = std::move(done)]() mutable { done(base::fiber::inside() ? 1 : 0); });
  });
  EXPECT_EQ(after, 1);
  while (base::fiber::live() != before) std::this_thread::yield();
}

// The lock is held across waits: fibers of one thread take it in turn, each its whole
// critical section through, and a thread queues behind them like any fiber.
TEST(Fiber, AMutexIsHeldAcrossWaitsOneHolderAtATimeInOrder) {
  constexpr int kFibers = 20;
  OneThread loop;
  base::fiber::Mutex mutex;
  std::mutex record_mutex;
  std::vector<int> order;
  int inside = 0;
  int most_inside = 0;
  std::atomic<int> ended{0};
  for (int i = 0; i < kFibers; ++i) {
    base::fiber::spawn(loop.executor(), [&, i] {
      std::lock_guard held(mutex);
      {
        std::lock_guard lock(record_mutex);
        most_inside = std::max(most_inside, ++inside);
      }
      // Suspends while holding the lock: the other fibers must queue, not run in.
      base::fiber::wait([&](base::fiber::Wake wake) { loop.executor()(std::move(wake)); });
      std::lock_guard lock(record_mutex);
      --inside;
      order.push_back(i);
      ++ended;
    });
  }
  {
    std::lock_guard held(mutex);  // a thread among fibers
    std::lock_guard lock(record_mutex);
    order.push_back(-1);
  }
  while (ended.load() != kFibers) std::this_thread::yield();
  std::lock_guard lock(record_mutex);
  EXPECT_EQ(most_inside, 1);
  ASSERT_EQ(order.size(), kFibers + 1u);
  std::vector<int> fibers_only;
  for (int i : order) {
    if (i >= 0) fibers_only.push_back(i);
  }
  for (int i = 0; i < kFibers; ++i) EXPECT_EQ(fibers_only[i], i);
}

}  // namespace
