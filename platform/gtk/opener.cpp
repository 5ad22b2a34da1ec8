// URLs and files handed to the desktop's default applications.
#include <gio/gio.h>

#include <system_error>

#include "platform/gtk/internal/backend.h"

namespace platform::gtk {

namespace {

std::expected<void, Error> launch(const std::string& uri) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error)) return {};
  GErrorPtr error(raw_error);
  return std::unexpected(Error{"could not open `" + uri + "`: " + (error ? error->message : "unknown error")});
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
