#include "cli/identity/device_signin.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/go_format.h"

namespace tool::identity {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kFallbackInterval{5};

milliseconds poll_interval(std::int64_t asked_seconds) {
  if (asked_seconds < 1) return kFallbackInterval;
  // Every wait ends at the deadline anyway; the cap also keeps the span in range.
  return seconds(std::min<std::int64_t>(asked_seconds, kDeviceSigninDeadline.count()));
}

}  // namespace

Pacing Pacing::real() {
  return Pacing{.now = [] { return std::chrono::steady_clock::now(); },
                .sleep = [](milliseconds span) { std::this_thread::sleep_for(span); }};
}

std::expected<std::string, SigninError> wait_for_device_approval(std::string_view domain, const DeviceStart& start,
                                                                 const Pacing& pacing) {
  const auto deadline = pacing.now() + kDeviceSigninDeadline;
  const milliseconds interval = poll_interval(start.interval);
  for (;;) {
    const auto now = pacing.now();
    if (now >= deadline) return signin_failure("timed out waiting for confirmation; run `kestrelon login --sso` again");
    pacing.sleep(std::min(interval, std::chrono::ceil<milliseconds>(deadline - now)));

    auto poll = poll_device_signin(domain, start.device_code);
    if (!poll) return std::unexpected(std::move(poll.error()));
    if (poll->status == "pending") continue;
    if (poll->status == "approved") return std::move(poll->bundle);
    if (poll->status == "denied") return signin_failure("sign-in was denied");
    if (poll->status == "expired" || poll->status == "consumed") {
      return signin_failure("the code expired before it was confirmed; run `kestrelon login --sso` again");
    }
    return signin_failure(fmt::format("unexpected status {} from server", base::go::quote(poll->status)));
  }
}

}  // namespace tool::identity
