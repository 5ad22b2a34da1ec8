// Starting the program again once this process has ended: a detached waiter (its own
// session, so the exit does not take it along) polls for this pid and then runs the same
// executable with the same arguments.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace app::deeplink {

std::expected<void, std::string> schedule_relaunch();

// Managed state tests register to see a restart without starting anything.
struct RelaunchHook {
  std::function<std::expected<void, std::string>()> relaunch;
};

}  // namespace app::deeplink
