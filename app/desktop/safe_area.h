// The window-chrome insets the page lays its header around. Windows here carry the
// desktop's own title bar above the page, so no window button floats over it: the insets
// are zero, and only whether the window fills the screen is measured.
#pragma once

#include "platform/platform.h"

namespace app::safe_area {

struct ChromeInsets {
  double left = 0;  // from the window's left edge to the right edge of the button cluster
  double top = 0;   // from the window's top edge down to the buttons' top
  bool fullscreen = false;

  // {"left", "top", "fullscreen"} as JSON numbers with a fraction and a boolean; the
  // measurement's "raw" key is left out, there being no buttons to measure.
  platform::Json to_json() const;
};

// Never fails: a window that cannot be asked gives the all-zero record. Main thread.
ChromeInsets read(const platform::Window& window);

// The command: the insets of the window that asked.
ChromeInsets chrome_insets_get(std::shared_ptr<platform::Window> window);

}  // namespace app::safe_area
