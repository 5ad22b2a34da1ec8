/*
 * Turns messages into escaped, time-stamped lines and hands them to one process-wide sink.
 * log_message builds the line through format_log_line and escape_for_log, then takes the lock and
 * passes it to the installed sink or, without one, to standard error. Any exception on the way is
 * swallowed.
 */
#include "cli/shell/daemon_log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/go_format.h"
#include "base/time.h"

namespace tool::shell {

namespace {

// Guards installed_sink and is held while a line is delivered, so lines from different threads do
// not mix. It is not recursive: a sink must not call log_message or set_log_sink.
std::mutex sink_mutex;
LogSink installed_sink;

void write_to_stderr(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Length of the UTF-8 sequence at `text[at]`, or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view text, std::size_t at, char32_t& code_point) {
  // The lead byte gives the length and the first bits, and each further byte adds six: C3 A9 gives
  // 3, then 3 << 6 | 0x29 = 0xE9. The minimum refuses overlong forms, such as C0 AF for "/" (0x2F,
  // below 0x80).
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code_point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code_point = 0;
    const std::size_t length = sequence_length(text, at, code_point);
    if (length == 0) {
      // One byte is escaped and decoding resumes at the next, so a valid character after a broken
      // sequence is kept.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (code_point == '\\') {
      out += "\\\\";  // doubled, so a reader tells a typed "\n" from a line end
    } else if (code_point == '\n') {
      out += "\\n";
    } else if (code_point == '\r') {
      out += "\\r";
    } else if (code_point == '\t') {
      out += "\\t";
    } else if (code_point < 0x20 || code_point == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(code_point));
    } else if ((code_point >= 0x80 && code_point < 0xA0) || code_point == 0x2028 || code_point == 0x2029) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(code_point));
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string log_seconds(std::chrono::nanoseconds value) {
  using std::chrono::seconds;
  constexpr std::chrono::milliseconds half{500};
  // duration_cast cuts towards zero, so half a second is added to the magnitude first: 1.5 s
  // becomes 2 s, and -1.5 s becomes -2 s.
  const auto rounded = value < value.zero() ? -std::chrono::duration_cast<seconds>(-value + half)
                                            : std::chrono::duration_cast<seconds>(value + half);
  return base::go::duration(rounded);
}

std::string format_log_line(std::string_view message) {
  std::string line = base::time::format_utc(std::chrono::system_clock::now());
  line += ' ';
  line += escape_for_log(message);
  line += '\n';
  return line;
}

LogSink set_log_sink(LogSink sink) {
  const std::lock_guard lock(sink_mutex);
  return std::exchange(installed_sink, std::move(sink));
}

void log_message(std::string_view message) {
  try {
    // Built before the lock is taken, to hold it briefly; lines from different threads may
    // therefore arrive slightly out of time order.
    const std::string line = format_log_line(message);
    const std::lock_guard lock(sink_mutex);
    if (installed_sink) {
      installed_sink(line);
    } else {
      write_to_stderr(line);
    }
  } catch (...) {
    // A log line that cannot be made or written is dropped; the daemon goes on.
  }
}

}  // namespace tool::shell
