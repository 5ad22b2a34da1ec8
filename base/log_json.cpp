/*
 * Builds each log line as JSON text by hand and writes it to a descriptor. The sink from
 * `json_line_sink` runs on the emitting thread: `format_line` assembles the whole line, then
 * `write_all` sends it under a lock. The append helpers extend one string, and messages, targets,
 * keys and text values pass through `append_string`, which quotes and escapes them. Span objects
 * are already JSON and go in unchanged.
 */
#include "base/log_json.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>

#include <fmt/core.h>
#include <unistd.h>

#include "base/utf8.h"

namespace base::log {

namespace {

// Needs valid UTF-8: the bytes escaped here are ASCII and never occur inside a multi-byte
// character, so working byte by byte cannot split one.
void append_escaped_valid(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  if (utf8::is_valid(text)) {
    append_escaped_valid(out, text);
  } else {
    append_escaped_valid(out, utf8::decode_lossy(text));
  }
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // 1.0 formats as "1" and gets ".0" added; 1e30 formats as "1e+30", whose 'e' already marks a
  // float.
  const auto text = fmt::format("{}", value);
  out += text;
  // Keep a float a float for readers that tell 1 from 1.0.
  if (text.find_first_of(".e") == std::string::npos) out += ".0";
}

void append_value(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string_view>) {
          append_string(out, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          append_double(out, v);
        } else {
          out += fmt::format("{}", v);
        }
      },
      value);
}

// `"key":value` for each field, each preceded by a comma.
void append_fields(std::string& out, Fields fields) {
  for (const auto& field : fields) {
    out += ',';
    append_string(out, field.key);
    out += ':';
    append_value(out, field.value);
  }
}

// Writes all of `data`, or gives up at the first refusal. SIGPIPE is held back on this
// thread for the write and a SIGPIPE the write itself raised is taken away again, so a
// closed reader costs one lost line, not the process, and the process keeps its own
// signal settings (which children inherit).
void write_all(int fd, std::string_view data) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  if (pthread_sigmask(SIG_BLOCK, &pipe_only, &previous) != 0) return;
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was pending before the write is not ours to take away, so it is noted here and
  // left alone below.
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;

  bool broken_pipe = false;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 also stops the loop, which could otherwise spin without progress; a short
    // write continues with the rest.
    if (written <= 0) {
      broken_pipe = written < 0 && errno == EPIPE;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }

  if (broken_pipe && !already_pending) {
    // The zero timeout takes the signal without waiting. This must come before the old mask is
    // restored, since unblocking a pending SIGPIPE would deliver it.
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::string format_timestamp(Clock::time_point time) {
  using namespace std::chrono;
  // `floor` rounds towards the past even before 1970, so the time within the day is never
  // negative. 1.5 s after the epoch gives 1970-01-01T00:00:01.500000Z.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

std::string span_json(std::string_view name, Fields fields) {
  std::string out = "{\"name\":";
  append_string(out, name);
  // Each field brings its own leading comma, so the name has to be written first.
  append_fields(out, fields);
  out += '}';
  return out;
}

std::string format_line(const Event& event, std::span<const std::string_view> spans,
                        Clock::time_point time) {
  std::string out;
  out.reserve(160 + event.message.size());
  out += "{\"timestamp\":\"";
  out += format_timestamp(time);
  out += "\",\"level\":\"";
  out += level_name(event.level);
  out += "\",\"fields\":{\"message\":";
  append_string(out, event.message);
  append_fields(out, event.fields);
  out += "},\"target\":";
  append_string(out, event.target);
  if (!spans.empty()) {
    out += ",\"span\":";
    // For open spans A then B this gives "span":B,"spans":[A,B].
    out += spans.back();
    out += ",\"spans\":[";
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (i > 0) out += ',';
      out += spans[i];
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

Sink json_line_sink(int fd) {
  // std::function needs a copyable callable and a mutex is not copyable; through the shared
  // pointer, copies of the sink use the same lock.
  auto write_lock = std::make_shared<std::mutex>();
  return [fd, write_lock](const Event& event) {
    // Formatting happens outside the lock to keep the lock short, so lines of different threads
    // can land slightly out of timestamp order.
    const auto line = format_line(event, open_spans(), Clock::now());
    const std::lock_guard lock(*write_lock);
    write_all(fd, line);
  };
}

}  // namespace base::log
