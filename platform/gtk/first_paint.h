// Start-up measurement: with KESTRELON_REPORT_FIRST_PAINT set, the first page a web view
// finishes loading writes one line, "first paint", to standard error once the page has
// produced a frame. The start-up benchmark reads that line from the app and from a bare
// web view alike, so both are measured the same way.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

inline constexpr const char* kFirstPaintVariable = "KESTRELON_REPORT_FIRST_PAINT";
inline constexpr const char* kFirstPaintLine = "first paint\n";

// Does nothing unless the variable is set; reports at most once per process.
void report_first_paint(WebKitWebView* view);

}  // namespace platform::gtk
