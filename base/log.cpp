#include "base/log.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "base/log_json.h"

namespace base::log {

namespace {

struct Installed {
  Sink sink;
  TargetFilter filter;
};

// Never destroyed: threads may still log while the process exits.
union InstalledSlot {
  constexpr InstalledSlot() : empty{} {}
  ~InstalledSlot() {}
  char empty;
  Installed value;
};

// Constant-initialised, so a sink installed from another file's static initialiser
// (as test programs do) finds them ready.
constinit InstalledSlot slot;
constinit std::once_flag install_once;
constinit std::atomic<const Installed*> installed{nullptr};

thread_local std::vector<std::string_view> span_stack;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "OFF";
  }
  return "OFF";
}

bool install(Sink sink, TargetFilter filter, Level most_verbose) {
  bool done = false;
  std::call_once(install_once, [&] {
    std::construct_at(&slot.value, Installed{std::move(sink), std::move(filter)});
    installed.store(&slot.value, std::memory_order_release);
    max_level.store(most_verbose, std::memory_order_release);
    done = true;
  });
  return done;
}

bool enabled_for_target(Level level, std::string_view target) {
  const Installed* current = installed.load(std::memory_order_acquire);
  if (current == nullptr) return false;
  try {
    return current->filter(level, target);
  } catch (...) {
    return false;
  }
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  const Installed* current = installed.load(std::memory_order_acquire);
  if (current == nullptr) return;
  try {
    current->sink(Event{level, target, message, fields});
  } catch (...) {
    // Logging never fails its caller; an event that could not be written is lost.
  }
}

Span::Span(std::string_view name, Fields fields) : json_(span_json(name, fields)) {
  span_stack.push_back(json_);
}

Span::~Span() {
  // Spans close in reverse order in normal use; search anyway so an odd order cannot
  // leave a dangling entry behind.
  const auto mine = std::find_if(span_stack.rbegin(), span_stack.rend(), [this](std::string_view entry) {
    return entry.data() == json_.data();
  });
  if (mine != span_stack.rend()) span_stack.erase(std::next(mine).base());
}

std::span<const std::string_view> open_spans() { return span_stack; }

}  // namespace base::log
