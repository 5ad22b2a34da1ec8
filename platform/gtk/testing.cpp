/*
 * Lets a test reach behind a window of the GTK backend. Each entry point first narrows the generic
 * window to a live GTK one, or to a child view of it by label, and returns an error if that fails.
 * The work then goes to the window, its backend or WebKit directly, and script results come back
 * later through the caller's callback.
 */
#include "platform/gtk/testing.h"

#include <utility>

#include "platform/gtk/internal/backend.h"

namespace platform::gtk::testing {

namespace {

// The pointer is borrowed. A window whose widgets are gone has no view and is refused like one of
// another backend.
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
  // The permit above has to come first: on_decide_policy compares the navigation's address with it
  // and uses it up on a match.
  webkit_web_view_load_html((*target)->view(), std::string(html).c_str(), std::string(base_uri).c_str());
  return {};
}

std::expected<std::string, Error> bridge_token(Window& window) {
  auto target = gtk_window(window);
  if (!target) return std::unexpected(target.error());
  return (*target)->backend().token();
}

namespace {

std::expected<WebKitWebView*, Error> child_of(Window& window, std::string_view label) {
  auto target = gtk_window(window);
  if (!target) return std::unexpected(target.error());
  WebKitWebView* child = (*target)->child_view(label);
  if (child == nullptr) return std::unexpected(Error{"no child web view labelled `" + std::string(label) + "`"});
  return child;
}

}  // namespace

std::expected<void, Error> evaluate_in_child_view(Window& window, std::string_view label, std::string_view script,
                                                  Window::ScriptDone done) {
  auto child = child_of(window, label);
  if (!child) return std::unexpected(child.error());
  evaluate_in(*child, script, std::move(done));
  return {};
}

std::expected<std::optional<LaidOut>, Error> child_view_layout(Window& window, std::string_view label) {
  auto child = child_of(window, label);
  if (!child) return std::unexpected(child.error());
  auto* widget = GTK_WIDGET(*child);
  if (!gtk_widget_get_mapped(widget)) return std::nullopt;
  int x = 0, y = 0;
  auto* page = GTK_WIDGET((*gtk_window(window))->view());
  // Maps the child's own corner (0, 0) into the page view: a child 10 right and 40 down yields x
  // 10, y 40.
  if (!gtk_widget_translate_coordinates(widget, page, 0, 0, &x, &y)) return std::nullopt;
  return LaidOut{{x, y}, {gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)}};
}

}  // namespace platform::gtk::testing
