#include "base/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/address_sanitizer.h"

#if defined(KESTRELON_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#define KESTRELON_FIBER_ASAN 1
#endif

namespace base::fiber {

namespace {

// Virtual size: only the pages a fiber touches are ever backed, and the lowest page is
// a guard, so an overflow faults instead of writing into a neighbour.
constexpr std::size_t kStackBytes = 1024 * 1024;

std::atomic<std::size_t> live_fibers{0};

class Stack {
 public:
  Stack() {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK;
    void* at = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, kFlags, -1, 0);
    if (at == MAP_FAILED) return;
    base_ = static_cast<char*>(at);
    (void)::mprotect(base_, page, PROT_NONE);
    usable_ = base_ + page;
    usable_size_ = kStackBytes - page;
  }
  ~Stack() {
    if (base_ != nullptr) ::munmap(base_, kStackBytes);
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  bool ok() const { return base_ != nullptr; }
  char* bottom() const { return usable_; }
  std::size_t size() const { return usable_size_; }

 private:
  char* base_ = nullptr;
  char* usable_ = nullptr;
  std::size_t usable_size_ = 0;
};

class Fiber;
thread_local Fiber* current = nullptr;

class Fiber : public std::enable_shared_from_this<Fiber> {
 public:
  Fiber(Executor executor, std::move_only_function<void()> body)
      : executor_(std::move(executor)), body_(std::move(body)) {
    ++live_fibers;
  }
  ~Fiber() { --live_fibers; }

  bool start() {
    if (!stack_.ok() || ::getcontext(&context_) != 0) return false;
    context_.uc_stack.ss_sp = stack_.bottom();
    context_.uc_stack.ss_size = stack_.size();
    context_.uc_link = nullptr;
    ::makecontext(&context_, &Fiber::entry, 0);
    schedule();
    return true;
  }

  // Hands `arm` a wake that schedules this fiber's next turn, then gives up the thread.
  void suspend(std::move_only_function<void(Wake)>& arm) {
    arm([self = shared_from_this()]() mutable { std::move(self)->schedule(); });
    switch_out(false);
  }

 private:
  void schedule() {
    executor_([self = shared_from_this()] { self->turn(); });
  }

  // One turn: runs the fiber on this thread until it waits or ends.
  void turn() {
    Fiber* outer = current;
    current = this;
#if KESTRELON_FIBER_ASAN
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, stack_.bottom(), stack_.size());
#endif
    ::swapcontext(&caller_, &context_);
#if KESTRELON_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
    current = outer;
  }

  // Back to the turn that runs this fiber; returns when the next turn resumes it.
  void switch_out(bool ending) {
#if KESTRELON_FIBER_ASAN
    __sanitizer_start_switch_fiber(ending ? nullptr : &fake_stack_, caller_bottom_, caller_size_);
#else
    (void)ending;
#endif
    ::swapcontext(&context_, &caller_);
    arrived();
  }

  void arrived() {
#if KESTRELON_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fake_stack_, &caller_bottom_, &caller_size_);
#endif
  }

  static void entry() {
    Fiber* self = current;
    self->arrived();
    try {
      self->body_();
    } catch (...) {
      // A body answers its errors as values; nothing may unwind past the fiber's stack.
    }
    self->body_ = nullptr;  // what it held goes while the fiber is still counted
    // The last turn's closure holds the fiber until that turn returns.
    self->switch_out(true);
  }

  Executor executor_;
  std::move_only_function<void()> body_;
  Stack stack_;
  ucontext_t context_{};
  ucontext_t caller_{};
#if KESTRELON_FIBER_ASAN
  void* fake_stack_ = nullptr;
  const void* caller_bottom_ = nullptr;
  std::size_t caller_size_ = 0;
#endif
};

void block_until_woken(std::move_only_function<void(Wake)>& arm) {
  struct Signal {
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
  };
  auto signal = std::make_shared<Signal>();
  arm([signal] {
    std::lock_guard lock(signal->mutex);
    signal->done = true;
    signal->woken.notify_all();
  });
  std::unique_lock lock(signal->mutex);
  signal->woken.wait(lock, [&] { return signal->done; });
}

}  // namespace

void spawn(Executor executor, std::move_only_function<void()> body) {
  auto fiber = std::make_shared<Fiber>(std::move(executor), std::move(body));
  (void)fiber->start();  // without a stack the body is dropped unrun, like a task after shutdown
}

bool inside() { return current != nullptr; }

void wait(std::move_only_function<void(Wake)> arm) {
  if (current == nullptr) {
    block_until_woken(arm);
    return;
  }
  current->suspend(arm);
}

std::size_t live() { return live_fibers.load(); }

void Mutex::lock() {
  {
    std::lock_guard guard(state_);
    if (!held_) {
      held_ = true;
      return;
    }
  }
  wait([this](Wake wake) {
    std::unique_lock guard(state_);
    if (held_) {
      waiting_.push_back(std::move(wake));
      return;
    }
    held_ = true;
    guard.unlock();
    wake();
  });
}

void Mutex::unlock() {
  std::unique_lock guard(state_);
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  // Handed straight to the next in line: it stays held, so nobody slips in between.
  Wake next = std::move(waiting_.front());
  waiting_.pop_front();
  guard.unlock();
  next();
}

}  // namespace base::fiber
