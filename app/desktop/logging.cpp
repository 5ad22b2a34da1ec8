#include "app/desktop/logging.h"

#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "app/desktop/internal/glib_log_bridge.h"
#include "base/log.h"
#include "base/log_filter.h"
#include "base/log_json.h"
#include "base/utf8.h"

namespace app::log {

namespace {

using base::log::LogFilter;

constexpr const char* kFilterVariable = "KESTRELON_LOG";

// A value that is missing, not UTF-8, empty or holds any bad directive is discarded as
// a whole: a half-applied filter would hide events the user meant to see.
LogFilter filter_from_environment() {
  const char* value = std::getenv(kFilterVariable);
  if (value == nullptr || !base::utf8::is_valid(value)) return LogFilter::default_filter();
  auto parsed = LogFilter::parse(value);
  if (!parsed || parsed->directives().empty()) return LogFilter::default_filter();
  return std::move(*parsed);
}

// GLib may log from its own threads while the process exits, so the bridge is never
// destroyed.
union BridgeSlot {
  constexpr BridgeSlot() : empty{} {}
  ~BridgeSlot() {}
  char empty;
  internal::GlibBridge value;
};
constinit BridgeSlot bridge_slot;

}  // namespace

void init() {
  auto filter = std::make_shared<const LogFilter>(filter_from_environment());
  const auto most_verbose = filter->most_verbose();
  auto allows = [filter](base::log::Level level, std::string_view target) {
    return filter->allows(level, target);
  };
  // Fails only when a sink is already installed, also by an earlier init: then nothing
  // else is touched, in particular GLib's writer, which may be set once per process.
  if (!base::log::install(base::log::json_line_sink(STDOUT_FILENO), allows, most_verbose)) return;

  std::construct_at(&bridge_slot.value,
                    internal::GlibBridge{most_verbose, allows, [](const base::log::Event& event) {
                                           base::log::emit(event.level, event.target, event.message,
                                                           event.fields);
                                         }});
  g_log_set_writer_func(internal::glib_log_writer, &bridge_slot.value, nullptr);
}

}  // namespace app::log
