// The JSON-line form of an event, and a sink that writes it to a file descriptor.
//
// A line is one compact JSON object and a line feed, keys in this order:
//   "timestamp"  UTC, RFC 3339 with six fractional digits and Z
//   "level"      "TRACE" … "ERROR"
//   "fields"     {"message": …, then each field in order with its JSON type}
//   "target"
//   "span"       the innermost open span (only inside a span)
//   "spans"      every open span, outermost first (only inside a span)
// Text that is not valid UTF-8 has each bad sequence replaced by U+FFFD; a float that
// JSON cannot hold (NaN, infinity) becomes null.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "base/log.h"

namespace base::log {

using Clock = std::chrono::system_clock;

std::string format_timestamp(Clock::time_point time);

// A span as it appears in a line: {"name": …, then its fields}.
std::string span_json(std::string_view name, Fields fields);

// `spans` are span_json objects, outermost first.
std::string format_line(const Event& event, std::span<const std::string_view> spans,
                        Clock::time_point time);

// Formats each event with the current time and the spans open on the calling thread,
// then writes the whole line to `fd` under one lock, so lines of different threads
// never mix. A line that cannot be written is dropped; a closed pipe raises no SIGPIPE.
Sink json_line_sink(int fd);

}  // namespace base::log
