// How a login's expiry is shown: the moment in RFC 3339 local time and the time left
// in one coarse unit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tool::identity {

// Whole minutes under an hour ("0m", "59m"), whole hours under a day ("23h"), else
// whole days ("2d"); a negative span is the same followed by " ago".
std::string human_duration(std::chrono::milliseconds span);

// From `now_ms` to the expiry second; saturates instead of overflowing.
std::chrono::milliseconds time_until(std::int64_t expires_at, std::int64_t now_ms);

// The expiry in RFC 3339, the machine's zone; a second too far out for the clock's
// range is shown as its Unix seconds.
std::string expiry_moment(std::int64_t expires_at);

}  // namespace tool::identity
