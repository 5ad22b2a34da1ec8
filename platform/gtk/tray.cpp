// The tray icon through Ayatana AppIndicator (StatusNotifierItem). Without a tray host
// on the session bus (a bare X server, CI) the tray keeps its values, shows nothing and
// says so once in the log.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/atomic_file.h"
#include "base/log.h"
#include "platform/gtk/internal/backend.h"
#include "platform/log_target.h"

namespace platform::gtk {

namespace {

// Asks the session bus whether anyone owns the watcher's name. No bus, no reply within 1000 ms and
// a reply of another type all count as no host.
bool tray_host_present() {
  GError* raw_error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned == TRUE;
}

}  // namespace

struct TrayFacility::Indicator {
  GObjectPtr<AppIndicator> indicator;
  GtkWidget* menu = nullptr;  // our own reference

  void replace_menu(GtkWidget* fresh) {
    // Turns the new widget's floating reference into ours; drop_menu later gives it back.
    g_object_ref_sink(fresh);
    // The new menu goes in before the old one is destroyed, so the swap never leaves the indicator
    // with a destroyed menu.
    app_indicator_set_menu(indicator.get(), GTK_MENU(fresh));
    drop_menu();
    menu = fresh;
  }
  void drop_menu() {
    if (menu == nullptr) return;
    // Destroying takes the widget apart even if others hold references; the unref then releases
    // our own.
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    menu = nullptr;
  }
  ~Indicator() { drop_menu(); }
};

TrayFacility::TrayFacility(GtkBackend& backend) : backend_(backend) {}

// Removes the last icon file; earlier ones went as set_icon_png replaced them. An empty name means
// none was written.
TrayFacility::~TrayFacility() {
  if (!icon_name_.empty()) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(icon_dir_) / (icon_name_ + ".png"), ec);
  }
}

// The first answer is kept, so the blocking bus call is not repeated for each change.
bool TrayFacility::has_host() const {
  if (!host_) host_ = tray_host_present();
  return *host_;
}

// Creates the indicator on first need and tells whether there is one. Until set_icon_png has
// stored a name it answers false, and values set meanwhile wait in the members.
bool TrayFacility::ensure_indicator() {
  if (indicator_) return true;
  if (!has_host()) {
    if (!told_no_host_) {
      base::log::info(platform::kLog, "no tray host on this desktop; the tray icon is not shown", {{"action", "tray"}});
      told_no_host_ = true;
    }
    return false;
  }
  if (icon_name_.empty()) return false;  // AppIndicator needs its first icon up front
  indicator_ = std::make_unique<Indicator>();
  indicator_->indicator = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(
      backend_.identifier().c_str(), icon_name_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str()));
  return true;
}

// Pushes all the kept values at once, whichever changed, and builds the menu afresh each time. The
// first run thus also delivers a tooltip, menu or visibility set before the indicator existed.
void TrayFacility::apply() {
  if (!ensure_indicator()) return;
  AppIndicator* indicator = indicator_->indicator.get();
  app_indicator_set_icon_theme_path(indicator, icon_dir_.c_str());
  app_indicator_set_icon_full(indicator, icon_name_.c_str(), tooltip_.c_str());
  app_indicator_set_title(indicator, tooltip_.c_str());
  GtkWidget* menu = gtk_menu_new();
  // Three ways out: an app item reports its id, quit asks the host, and any other action runs on
  // the active window, or does nothing if there is none.
  const MenuActivate activate = [this](const MenuItem& item) {
    if (item.action == StandardAction::none) {
      if (on_item_) on_item_(item.id);
    } else if (item.action == StandardAction::quit) {
      backend_.host().quit_requested();
    } else if (AppWindow* window = backend_.active_window()) {
      window->run_standard(item.action);
    }
  };
  fill_menu(GTK_MENU_SHELL(menu), items_, activate, nullptr);
  indicator_->replace_menu(menu);
  app_indicator_set_status(indicator, visible_ ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

std::expected<void, Error> TrayFacility::set_icon_png(std::string_view png) {
  if (auto ok = internal::require_main_thread(backend_.main_thread(), "tray icon"); !ok) return ok;
  if (!has_host()) {
    (void)ensure_indicator();  // logs that nothing is shown
    return {};
  }
  // Hosts load the icon by file; a new name each time makes them notice the change.
  const std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / backend_.identifier() / "tray";
  // The counter rises before use, so the names run icon-1, icon-2 and so on.
  const std::string name = "icon-" + std::to_string(++icon_serial_);
  auto written = base::write_file_atomic(dir / (name + ".png"), png, 0600, {.create_parents_mode = 0700});
  // A failed write leaves the old icon in place, though its number is used up.
  if (!written) return std::unexpected(Error{"tray icon: " + written.error().message});
  if (!icon_name_.empty()) {
    std::error_code ec;
    std::filesystem::remove(dir / (icon_name_ + ".png"), ec);
  }
  // Both members are set before apply, which reads them and creates the indicator only once there
  // is a name.
  icon_dir_ = dir.string();
  icon_name_ = name;
  apply();
  return {};
}

std::expected<void, Error> TrayFacility::set_tooltip(std::string_view text) {
  if (auto ok = internal::require_main_thread(backend_.main_thread(), "tray tooltip"); !ok) return ok;
  tooltip_ = text;
  // Without an indicator the value only waits for the first icon.
  if (indicator_) apply();
  return {};
}

std::expected<void, Error> TrayFacility::set_menu(std::vector<MenuItem> items) {
  if (auto ok = internal::require_main_thread(backend_.main_thread(), "tray menu"); !ok) return ok;
  items_ = std::move(items);
  if (indicator_) apply();
  return {};
}

std::expected<void, Error> TrayFacility::set_visible(bool visible) {
  if (auto ok = internal::require_main_thread(backend_.main_thread(), "tray visibility"); !ok) return ok;
  visible_ = visible;
  if (indicator_) apply();
  return {};
}

}  // namespace platform::gtk
