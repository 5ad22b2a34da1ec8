// The diagnostics block the page copies into a report about its layout against the
// window chrome: versions, the window's size and scale, and a fresh chrome measurement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/desktop/safe_area.h"
#include "base/time.h"
#include "platform/platform.h"

namespace app::diag {

struct Diagnostics {
  std::string app_version;
  std::string os_version;   // "6.1.0 (Debian GNU/Linux 12 (bookworm))"; empty when unknown
  std::string arch;         // the build's processor architecture
  std::string title_bar_style;
  std::uint32_t window_outer_width = 0;   // physical pixels
  std::uint32_t window_outer_height = 0;
  double window_scale_factor = 1.0;
  safe_area::ChromeInsets chrome_inset;
  std::string fetched_at;  // "2031-03-05T07:08:09Z"

  // The keys the page reads, in this order: appVersion, macosVersion, macosArch,
  // titleBarStyle, windowOuterWidth, windowOuterHeight, windowScaleFactor, chromeInset,
  // fetchedAt.
  platform::Json to_json() const;
};

// Never fails: what cannot be read takes its default.
Diagnostics collect(const platform::Window& window, base::time::TimePoint now);

// The command, for the window that asked.
Diagnostics diagnostics_get(std::shared_ptr<platform::Window> window);

}  // namespace app::diag
