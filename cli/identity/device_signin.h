// Waiting for the user to confirm a device-code sign-in: one poll per interval until
// the service gives a verdict or 15 minutes have passed since the start.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "cli/identity/signin_client.h"

namespace tool::identity {

// The clock and the wait, real ones in the tool and fake ones in tests.
struct Pacing {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static Pacing real();
};

inline constexpr std::chrono::seconds kDeviceSigninDeadline{900};

// Polls `start`'s device code until it is approved (answers the bundle text, not yet
// decoded), denied, expired or consumed, until a poll fails, or until the deadline.
// The wait comes before every poll, the first included; it never runs past the deadline.
std::expected<std::string, SigninError> wait_for_device_approval(std::string_view domain, const DeviceStart& start,
                                                                 const Pacing& pacing);

}  // namespace tool::identity
