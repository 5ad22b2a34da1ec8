// Menus: the menu bar of the app's windows and the tray's menu share one item model.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

// Items the platform carries out itself (on the focused window's page, or the app).
enum class StandardAction {
  none,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  close_window,
  minimize,
  toggle_fullscreen,
  quit,  // request_exit(0)
};

struct MenuItem {
  std::string id;  // handed to the item handler; unused for standard actions
  std::string label;
  bool enabled = true;
  std::optional<bool> checked;  // a check item when set
  // "CmdOrCtrl+Shift+N" style: modifiers CmdOrCtrl (or Ctrl), Shift, Alt, then one key.
  std::string accelerator;
  StandardAction action = StandardAction::none;
  bool separator = false;
  std::vector<MenuItem> submenu;

  static MenuItem standard(StandardAction action, std::string label) {
    MenuItem item;
    item.label = std::move(label);
    item.action = action;
    return item;
  }
  static MenuItem divider() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};

struct Submenu {
  std::string title;  // "Kestrelon" (the application menu), "Edit", "View", …
  std::vector<MenuItem> items;
};

using MenuItemHandler = std::function<void(const std::string& id)>;

// The menu bar of every app window, present and future. Main thread only.
class MenuBar {
 public:
  virtual ~MenuBar() = default;
  // Replaces the whole bar; an empty list removes it.
  virtual std::expected<void, Error> set(std::vector<Submenu> menus) = 0;
  // Called on the main thread with the id of each activated non-standard item.
  virtual void on_item(MenuItemHandler handler) = 0;
};

}  // namespace platform
