/*
 * The command and read share one path: geometry is asked for once, only its fullscreen flag is
 * kept, and failure yields the default record.
 */
#include "app/desktop/safe_area.h"

namespace app::safe_area {

platform::Json ChromeInsets::to_json() const { return {{"left", left}, {"top", top}, {"fullscreen", fullscreen}}; }

ChromeInsets read(const platform::Window& window) {
  auto geometry = window.geometry();
  if (!geometry) return {};
  return ChromeInsets{0, 0, geometry->fullscreen};
}

ChromeInsets chrome_insets_get(std::shared_ptr<platform::Window> window) { return read(*window); }

}  // namespace app::safe_area
