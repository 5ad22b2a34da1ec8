// Structured logging: one event = level, target, message and named fields, seen inside
// the spans open on the emitting thread. The sink (what an event becomes and where it
// goes) is installed once per process; until then events are dropped. Call sites test
// `enabled` first so a filtered-out event costs one comparison.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace base::log {

// Most verbose first; `Off` is only a filter level.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view level_name(Level level);  // "TRACE" … "ERROR"

using Value = std::variant<std::string_view, std::int64_t, double, bool>;

struct Field {
  std::string_view key;
  Value value;
  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
  Field(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
  Field(std::string_view k, bool v) : key(k), value(v) {}
  Field(std::string_view k, double v) : key(k), value(v) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Field(std::string_view k, I v) : key(k), value(static_cast<std::int64_t>(v)) {}
};

using Fields = std::initializer_list<Field>;

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  Fields fields;
};

// Receives every event that passed `enabled`; must be safe to call from any thread.
using Sink = std::function<void(const Event&)>;

// The most verbose level any target lets through; Off until a sink is installed.
inline std::atomic<Level> max_level{Level::Off};

// Installs the process-wide sink and the per-target filter behind `enabled`.
// Fails (returns false, changes nothing) when a sink is already installed.
using TargetFilter = std::function<bool(Level, std::string_view target)>;
bool install(Sink sink, TargetFilter filter, Level most_verbose);

bool enabled_for_target(Level level, std::string_view target);
inline bool enabled(Level level, std::string_view target) {
  return level >= max_level.load(std::memory_order_relaxed) && level != Level::Off &&
         enabled_for_target(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  if (enabled(Level::Trace, target)) emit(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  if (enabled(Level::Debug, target)) emit(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  if (enabled(Level::Info, target)) emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  if (enabled(Level::Warn, target)) emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  if (enabled(Level::Error, target)) emit(Level::Error, target, message, fields);
}

// A named stretch of work on this thread: events emitted while it lives carry it.
// Its name and fields are copied (rendered as a JSON object) at construction, so the
// arguments need not outlive the statement. Spans nest; each thread has its own stack.
class Span {
 public:
  explicit Span(std::string_view name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::string json_;
};

// The JSON objects of the spans open on the calling thread, outermost first. Valid
// until a span opens or closes on this thread.
std::span<const std::string_view> open_spans();

}  // namespace base::log
