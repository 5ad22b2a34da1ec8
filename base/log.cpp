#include "base/log.h"

#include <atomic>
#include <mutex>

namespace base::log {

namespace {
struct Installed {
  Sink sink;
  TargetFilter filter;
};
std::once_flag install_once;
std::atomic<const Installed*> installed{nullptr};  // written once, lives for the process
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
    installed.store(new Installed{std::move(sink), std::move(filter)}, std::memory_order_release);
    max_level.store(most_verbose, std::memory_order_release);
    done = true;
  });
  return done;
}

bool enabled_for_target(Level level, std::string_view target) {
  const Installed* current = installed.load(std::memory_order_acquire);
  return current != nullptr && current->filter(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  const Installed* current = installed.load(std::memory_order_acquire);
  if (current != nullptr) current->sink(Event{level, target, message, fields});
}

}  // namespace base::log
