// GTK menus from the platform's menu model, for the windows' menu bars and the tray.
#include <string>
#include <vector>

#include "platform/gtk/internal/backend.h"

namespace platform::gtk {

namespace {

// A menu item's own copy of its model and callback, so a click works after the vector given to
// fill_menu is gone.
struct Activation {
  MenuActivate activate;
  MenuItem item;
};

void on_item_activated(GtkMenuItem* widget, gpointer data) {
  // Setting a check item's state while building it must not count as a click.
  if (g_object_get_data(G_OBJECT(widget), "kestrelon-building") != nullptr) return;
  // Only borrowed: the same item can be clicked many times. delete_callback_data frees it once,
  // when the signal connection goes away.
  const auto* activation = static_cast<Activation*>(data);
  activation->activate(activation->item);
}

// "CmdOrCtrl+Shift+N" → "<Primary><Shift>N"; empty when it cannot be read.
std::string gtk_accelerator(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // Each turn reads up to the next plus sign. "CmdOrCtrl+Shift+N" gives "<Primary>", then
  // "<Primary><Shift>", and the last part, "N", is added as the key without being checked here.
  while (true) {
    const auto plus = text.find('+', start);
    const std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    // A text ending in a plus, such as "Ctrl+", has no key and yields an empty string.
    if (plus == std::string::npos) return part.empty() ? std::string() : out + part;
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "Primary") {
      out += "<Primary>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt") {
      out += "<Alt>";
    } else {
      // One unknown modifier rejects the whole text, rather than binding the key with fewer
      // modifiers than were asked for.
      return {};
    }
    start = plus + 1;
  }
}

}  // namespace

// Appends to whatever `shell` already holds and calls itself for nested menus.
void fill_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items, const MenuActivate& activate,
               GtkAccelGroup* accelerators) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
      continue;
    }
    // `checked` is optional: having a value at all makes this a check item, and the value is its
    // state. An underscore in the label marks the mnemonic letter.
    GtkWidget* widget = item.checked ? gtk_check_menu_item_new_with_mnemonic(item.label.c_str())
                                     : gtk_menu_item_new_with_mnemonic(item.label.c_str());
    if (item.checked) {
      g_object_set_data(G_OBJECT(widget), "kestrelon-building", widget);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked ? TRUE : FALSE);
      g_object_set_data(G_OBJECT(widget), "kestrelon-building", nullptr);
    }
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    // An item with a submenu only opens it; no Activation is attached, so its id and action are
    // not reported.
    if (!item.submenu.empty()) {
      GtkWidget* submenu = gtk_menu_new();
      fill_menu(GTK_MENU_SHELL(submenu), item.submenu, activate, accelerators);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    } else {
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activated),
                            leak_to_callback(std::make_unique<Activation>(Activation{activate, item})),
                            delete_callback_data<Activation>, GConnectFlags{});
    }
    if (accelerators != nullptr && !item.accelerator.empty()) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(gtk_accelerator(item.accelerator).c_str(), &key, &modifiers);
      // The key is 0 when the text could not be parsed, including the empty string from
      // gtk_accelerator. The item is then still added, just without a shortcut.
      if (key != 0) gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    }
    gtk_menu_shell_append(shell, widget);
  }
  gtk_widget_show_all(GTK_WIDGET(shell));
}

std::expected<void, Error> MenuBarFacility::set(std::vector<Submenu> menus) {
  if (auto ok = internal::require_main_thread(backend_.main_thread(), "menu bar"); !ok) return ok;
  // Stored before the loop, because the windows rebuild from the backend's current model.
  menus_ = std::move(menus);
  for (const auto& window : backend_.live_windows()) window->rebuild_menu_bar();
  return {};
}

// An item without a standard action goes to the application's handler by id, or nowhere if none is
// set. Quit concerns the whole application and goes to the host; the other actions apply to the
// window the click came from.
void MenuBarFacility::activated(AppWindow& window, const MenuItem& item) {
  switch (item.action) {
    case StandardAction::none:
      if (handler_) handler_(item.id);
      return;
    case StandardAction::quit:
      backend_.host().quit_requested();
      return;
    default:
      window.run_standard(item.action);
      return;
  }
}

}  // namespace platform::gtk
