#include "platform/gtk/testing.h"

#include "platform/gtk/internal/backend.h"

namespace platform::gtk::testing {

namespace {

std::expected<AppWindow*, Error> gtk_window(Window& window) {
  auto* app_window = dynamic_cast<AppWindow*>(&window);
  if (app_window == nullptr || app_window->view() == nullptr) return std::unexpected(Error{"not a live GTK window"});
  return app_window;
}

}  // namespace

std::expected<void, Error> load_foreign_page(Window& window, std::string_view html, std::string_view base_uri) {
  auto target = gtk_window(window);
  if (!target) return std::unexpected(target.error());
  (*target)->permit_foreign_load(std::string(base_uri));
  webkit_web_view_load_html((*target)->view(), std::string(html).c_str(), std::string(base_uri).c_str());
  return {};
}

std::expected<std::string, Error> bridge_token(Window& window) {
  auto target = gtk_window(window);
  if (!target) return std::unexpected(target.error());
  return (*target)->backend().token();
}

}  // namespace platform::gtk::testing
