// The tray (status area) icon with its menu. Where the desktop has no tray host the
// calls still succeed and keep their values; nothing is shown and `has_host` says so.
#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/menu.h"

namespace platform {

// Main thread only.
class Tray {
 public:
  virtual ~Tray() = default;
  // The icon as PNG bytes; the first icon makes the tray entry appear.
  virtual std::expected<void, Error> set_icon_png(std::string_view png) = 0;
  virtual std::expected<void, Error> set_tooltip(std::string_view text) = 0;
  virtual std::expected<void, Error> set_menu(std::vector<MenuItem> items) = 0;
  virtual std::expected<void, Error> set_visible(bool visible) = 0;
  // Called on the main thread with the id of each activated non-standard item.
  virtual void on_item(MenuItemHandler handler) = 0;
  // Called on the main thread when the icon itself is activated, where the host reports it.
  virtual void on_activate(std::function<void()> handler) = 0;
  virtual bool has_host() const = 0;
};

}  // namespace platform
