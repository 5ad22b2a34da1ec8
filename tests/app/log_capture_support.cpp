/*
 * Copies every log event it receives into one process-wide list and hands out copies of that list,
 * whole or for one target. The sink goes in during static initialisation, and instance() only
 * reports whether that worked. LogCapture itself holds no data: recording, clearing and reading
 * all share the list behind one mutex, so events from earlier tests stay until someone clears
 * them.
 */
#include "app/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace test_support {
namespace {

// Built on first use, as is the list below, so an event logged while other files' statics are
// still being initialised finds both ready.
std::mutex& guard() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CapturedEvent>& recorded() {
  static std::vector<CapturedEvent> events;
  return events;
}

// A text value is only a view into the caller's memory, so it is copied into a string that can
// outlive the log call. Other types are kept as they are.
CapturedValue copy_of(const base::log::Value& value) {
  return std::visit(
      [](const auto& v) -> CapturedValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>) {
          return std::string(v);
        } else {
          return v;
        }
      },
      value);
}

void record(const base::log::Event& event) {
  CapturedEvent copy{event.level, std::string(event.target), std::string(event.message), {}};
  for (const auto& field : event.fields) copy.fields.emplace_back(std::string(field.key), copy_of(field.value));
  // The event is copied before the lock is taken, so logging threads hold one another up only for
  // the append.
  const std::lock_guard lock(guard());
  recorded().push_back(std::move(copy));
}

bool install_sink() {
  return base::log::install(record, [](base::log::Level, std::string_view) { return true; },
                            base::log::Level::Trace);
}

// Installed before any test runs, so no code under test can install its own first.
const bool installed_at_start = install_sink();

}  // namespace

std::vector<std::string> CapturedEvent::keys() const {
  std::vector<std::string> names;
  for (const auto& [key, value] : fields) names.push_back(key);
  return names;
}

std::optional<CapturedValue> CapturedEvent::field(std::string_view key) const {
  // If a key was logged twice, the first one wins.
  const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
  if (found == fields.end()) return std::nullopt;
  return found->second;
}

LogCapture& LogCapture::instance() {
  static LogCapture capture;
  // Adds a failure without stopping the test, and does so on each call, so every test relying on
  // the capture is marked.
  if (!installed_at_start) ADD_FAILURE() << "another log sink was installed before the capturing one";
  return capture;
}

void LogCapture::clear() {
  const std::lock_guard lock(guard());
  recorded().clear();
}

std::vector<CapturedEvent> LogCapture::events(std::string_view target) const {
  // Returns copies, so a test can walk the result while other threads go on logging.
  const std::lock_guard lock(guard());
  std::vector<CapturedEvent> selected;
  for (const auto& event : recorded()) {
    if (target.empty() || event.target == target) selected.push_back(event);
  }
  return selected;
}

}  // namespace test_support
