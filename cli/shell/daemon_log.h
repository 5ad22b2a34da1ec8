// The agent shell daemon's log: one time-stamped line per message on standard error
// (agent.log when detached). The desktop application reads these lines back as its
// activity view, so a message can never spill onto a second line: line breaks and
// control characters in it (commands, paths and server output are agent- or
// server-supplied) are written as escapes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tool::shell {

// Printable text stays as it is; \n \r \t become those two-character escapes, a
// backslash is doubled (so the escapes read back unambiguously), other
// C0 and C1 controls, DEL and the Unicode line and paragraph separators \xNN or
// \uNNNN, and each byte of invalid UTF-8 \xNN.
std::string escape_for_log(std::string_view text);

// A duration as the log's lines print it once rounded to the second, halves away from
// zero: "0s", "45s", "1m31s", "2h0m5s".
std::string log_seconds(std::chrono::nanoseconds value);

// "<RFC 3339 UTC time> <escaped message>\n", handed to the sink whole.
std::string format_log_line(std::string_view message);

// Receives each whole line; standard error (one write per line) unless replaced.
using LogSink = std::function<void(std::string_view line)>;
// Replaces the sink for the whole process; an empty sink restores standard error.
// Returns the previous one so a test can put it back.
LogSink set_log_sink(LogSink sink);

// Never fails towards its caller: a line that cannot be written is lost.
void log_message(std::string_view message);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  log_message(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tool::shell
