// Forwards the records of GLib's logging (through which GLib, GTK and WebKitGTK log)
// into our events. Kept apart from logging.cpp so tests can drive the writer with
// their own filter and sink instead of the process-wide ones.
#pragma once

#include <glib.h>

#include "base/log.h"

namespace app::log::internal {

struct GlibBridge {
  // Records more verbose than this are dropped before an event is built.
  base::log::Level max_level;
  base::log::TargetFilter allows;
  base::log::Sink sink;
};

// ERROR and CRITICAL → Error, WARNING → Warn, MESSAGE and INFO → Info, DEBUG → Debug;
// a record with none of these bits (a level of its own) → Trace.
base::log::Level glib_level(GLogLevelFlags flags);

// The event's target: the record's GLib domain, or "glib" when it has none.
inline constexpr std::string_view kNoDomainTarget = "glib";

// A GLogWriterFunc; `bridge` points to a GlibBridge that outlives every call.
GLogWriterOutput glib_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                 gpointer bridge);

}  // namespace app::log::internal
