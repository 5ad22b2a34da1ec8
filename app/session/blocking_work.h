// Work that may block (a child process, a daemon's stop, a polling wait) from code that
// may run on a service call's fiber, whose thread serves every other service call.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace app::session {

// On a fiber: `work` runs on the pool for blocking work and the fiber waits for it, its
// thread serving the others meanwhile (dropped unrun at shutdown, the fiber goes on).
// Anywhere else: `work` runs right here.
void run_blocking_work(platform::App& app, std::move_only_function<void()> work);

}  // namespace app::session
