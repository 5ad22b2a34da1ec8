/*
 * Keeps a per-app start-up moment in managed state, created on first use by the setter or the
 * getter; a flag tells whether the tick count holds a real moment.
 */
#include "app/deeplink/boot_mark.h"

#include <atomic>

namespace app::deeplink {
namespace {

struct BootMark {
  std::atomic<bool> set{false};
  std::atomic<BootClock::rep> ticks{0};
};

BootMark& mark(platform::App& app) {
  if (auto boot = app.state<BootMark>()) return **boot;
  (void)app.manage<BootMark>();  // of two racing first uses, the first registration stays
  return **app.state<BootMark>();
}

}  // namespace

void mark_boot_complete(platform::App& app, BootClock::time_point at) {
  BootMark& boot = mark(app);
  if (boot.set.load()) return;
  // The ticks go in before the flag, so a reader that sees the flag set does not read the initial
  // zero.
  boot.ticks.store(at.time_since_epoch().count());
  boot.set.store(true);
}

std::optional<BootClock::time_point> boot_complete_at(platform::App& app) {
  BootMark& boot = mark(app);
  if (!boot.set.load()) return std::nullopt;
  return BootClock::time_point(BootClock::duration(boot.ticks.load()));
}

}  // namespace app::deeplink
