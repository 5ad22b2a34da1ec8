// The moment start-up counts as complete (the boot-complete task sets it once, 1.5 s
// after the setup hook). A restart link that arrives sooner is taken as the link that
// launched the program and is not honoured.
#pragma once

#include <chrono>
#include <optional>

#include "platform/platform.h"

namespace app::deeplink {

using BootClock = std::chrono::steady_clock;

// Sets the mark the first time; later calls change nothing.
void mark_boot_complete(platform::App& app, BootClock::time_point at = BootClock::now());
std::optional<BootClock::time_point> boot_complete_at(platform::App& app);

}  // namespace app::deeplink
