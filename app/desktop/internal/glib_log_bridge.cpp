/*
 * Turns a GLib log record into one of the program's log events and passes it to a sink.
 * glib_log_writer maps the flags to a level, drops records that are too verbose, then picks out
 * domain and message and asks the filter before it calls the sink. Dropped records are reported to
 * GLib as handled too.
 */
#include "app/desktop/internal/glib_log_bridge.h"

#include <cstring>
#include <string_view>

namespace app::log::internal {

namespace {

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const char* text = static_cast<const char*>(field.value);
  // GLib marks null-terminated text with a length of -1; other values need no terminator, so their
  // length is used.
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

}  // namespace

base::log::Level glib_level(GLogLevelFlags flags) {
  using base::log::Level;
  // A record can carry several bits, so the most severe are tested first.
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return Level::Error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return Level::Warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return Level::Info;
  if ((flags & G_LOG_LEVEL_DEBUG) != 0) return Level::Debug;
  return Level::Trace;
}

GLogWriterOutput glib_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                 gpointer bridge) {
  const auto& to = *static_cast<const GlibBridge*>(bridge);
  const auto level = glib_level(flags);
  // Levels rise with severity: with a limit of Warn, Info is lower and is dropped.
  if (level < to.max_level || to.max_level == base::log::Level::Off) return G_LOG_WRITER_HANDLED;

  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = field_text(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = field_text(fields[i]);
  }
  const std::string_view target = domain.empty() ? kNoDomainTarget : domain;
  try {
    if (to.allows(level, target)) to.sink(base::log::Event{level, target, message, {}});
  } catch (...) {
    // GLib calls us from C: a record that cannot be forwarded is lost, nothing unwinds.
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace app::log::internal
