/*
 * Collects version texts, window geometry and a chrome measurement into one record and turns it
 * into JSON for the page. collect takes the time as an argument, and diagnostics_get supplies the
 * current one. Without geometry the size and scale keep the struct's defaults.
 */
#include "app/desktop/diag.h"

#include <algorithm>
#include <chrono>

#include "app/tool/platform.h"
#include "app/desktop/app_version.h"
#include "platform/host/os_version.h"

namespace app::diag {
namespace {

// The desktop's own title bar sits above the page.
constexpr std::string_view kTitleBarStyle = "Visible";

// The processor's own name for the build's architecture ("x86_64"), not the release word.
std::string processor_name() {
  // Only these two names are translated; another one passes through unchanged.
  const std::string arch = tool::detect_platform().arch;
  if (arch == "amd64") return "x86_64";
  if (arch == "arm64") return "aarch64";
  return arch;
}

// The clamp comes before the cast, since -1 would otherwise become 4294967295.
std::uint32_t pixels(int value) { return static_cast<std::uint32_t>(std::max(value, 0)); }

}  // namespace

platform::Json Diagnostics::to_json() const {
  return {{"appVersion", app_version},
          {"macosVersion", os_version},
          {"macosArch", arch},
          {"titleBarStyle", title_bar_style},
          {"windowOuterWidth", window_outer_width},
          {"windowOuterHeight", window_outer_height},
          {"windowScaleFactor", window_scale_factor},
          {"chromeInset", chrome_inset.to_json()},
          {"fetchedAt", fetched_at}};
}

Diagnostics collect(const platform::Window& window, base::time::TimePoint now) {
  Diagnostics out;
  out.app_version = kAppVersion;
  out.os_version = platform::host::describe(platform::host::os_version());
  out.arch = processor_name();
  out.title_bar_style = kTitleBarStyle;
  if (auto geometry = window.geometry()) {
    out.window_outer_width = pixels(geometry->outer_size.width);
    out.window_outer_height = pixels(geometry->outer_size.height);
    // A scale of zero or less is ignored, which leaves 1.0.
    if (geometry->scale > 0) out.window_scale_factor = geometry->scale;
  }
  out.chrome_inset = safe_area::read(window);
  // A clock set before the epoch is reported as the epoch itself.
  out.fetched_at = base::time::format_utc(std::max(now, base::time::TimePoint{}));
  return out;
}

Diagnostics diagnostics_get(std::shared_ptr<platform::Window> window) {
  return collect(*window, std::chrono::system_clock::now());
}

}  // namespace app::diag
