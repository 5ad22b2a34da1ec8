// URLs and files handed to the desktop's default applications, each started in a session
// of its own: the browser or file manager is the user's, so it outlives the application,
// and a signal to the application's process group (Ctrl-C in a terminal) never reaches it.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <system_error>

#include "platform/gtk/internal/backend.h"

namespace platform::gtk {

namespace {

std::unexpected<Error> launch_failure(const std::string& uri, GError* raw_error) {
  GErrorPtr error(raw_error);
  return std::unexpected(Error{"could not open `" + uri + "`: " + (error ? error->message : "unknown error")});
}

// Runs in the started program between fork and exec; a freshly forked child never leads a
// process group, so setsid cannot fail.
void start_own_session(gpointer) { ::setsid(); }

// The desktop's handler of `uri`: the one of its scheme, else the one of its file's type.
GObjectPtr<GAppInfo> default_handler(const std::string& uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  if (scheme && *scheme != '\0') {
    if (auto handler = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.get()))) return handler;
  }
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(uri.c_str()));
  return GObjectPtr<GAppInfo>::adopt(g_file_query_default_handler(file.get(), nullptr, nullptr));
}

std::expected<void, Error> launch(const std::string& uri) {
  GError* raw_error = nullptr;
  const auto handler = default_handler(uri);
  if (!handler) {
    // No handler here; outside a sandbox this only reports why, inside one the desktop
    // portal opens it (the program is then not our child at all).
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error)) return {};
    return launch_failure(uri, raw_error);
  }
  if (!G_IS_DESKTOP_APP_INFO(handler.get())) {
    return std::unexpected(Error{"could not open `" + uri + "`: its handler is no desktop application"});
  }
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  if (g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler.get()), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                start_own_session, nullptr, nullptr, nullptr, &raw_error)) {
    return {};
  }
  return launch_failure(uri, raw_error);
}

std::expected<std::string, Error> existing_uri(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::unexpected(Error{"`" + path.string() + "` does not exist"});
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return std::string(uri.get());
}

}  // namespace

std::expected<void, Error> OpenerFacility::open_url(std::string_view url) {
  if (auto ok = internal::check_open_url(url); !ok) return ok;
  return launch(std::string(url));
}

std::expected<void, Error> OpenerFacility::open_path(const std::filesystem::path& path) {
  auto uri = existing_uri(path);
  if (!uri) return std::unexpected(uri.error());
  return launch(*uri);
}

std::expected<void, Error> OpenerFacility::reveal(const std::filesystem::path& path) {
  auto uri = existing_uri(path);
  if (!uri) return std::unexpected(uri.error());
  // The file manager's own interface selects the item; without one, open its folder.
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (bus) {
    const gchar* uris[] = {uri->c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  auto folder = existing_uri(path.parent_path());
  if (!folder) return std::unexpected(folder.error());
  return launch(*folder);
}

}  // namespace platform::gtk
