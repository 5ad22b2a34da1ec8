#include "app/session/blocking_work.h"

#include <memory>

#include "app/session/session_services.h"
#include "base/fiber.h"

namespace app::session {

namespace {

// Wakes the waiting fiber once the work is done, or dropped unrun.
struct WakeWhenDone {
  base::fiber::Wake wake;
  ~WakeWhenDone() { wake(); }
};

}  // namespace

void run_blocking_work(platform::App& app, std::move_only_function<void()> work) {
  if (!base::fiber::inside()) {
    work();
    return;
  }
  base::fiber::wait([&](base::fiber::Wake wake) {
    auto done = std::make_shared<WakeWhenDone>(std::move(wake));
    (void)spawn_task(app, [work = std::move(work), done]() mutable { work(); }, true);
  });
}

}  // namespace app::session
