// Child web views of an app window: plain browser views laid over the app page by the
// window's overlay. Each lives in the backend's child context (no app scheme, no
// command bridge, no page script), stays on web pages and never downloads. The app page
// is told each location a child view shows ("webview:location"), so that what names the
// page follows its redirects and the locations its scripts set.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/log.h"
#include "platform/gtk/internal/backend.h"
#include "platform/log_target.h"

namespace platform::gtk {

namespace {

// Lower case; empty when there is none.
std::string scheme_of(const char* uri) {
  const char* scheme = uri == nullptr ? nullptr : g_uri_peek_scheme(uri);  // interned, not ours to free
  return scheme == nullptr ? "" : scheme;
}

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// What a web page's own frames may navigate to: the web and the page-local schemes
// that stay inside the page's origin.
bool is_page_navigation(std::string_view scheme) {
  return is_web(scheme) || scheme == "about" || scheme == "data" || scheme == "blob";
}

const char* navigation_uri(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

int scaled(int css_pixels, double zoom) { return static_cast<int>(std::lround(css_pixels * zoom)); }

}  // namespace

AppWindow::ChildView* AppWindow::find_child(std::string_view label) {
  const auto found = std::ranges::find(children_, label, &ChildView::label);
  return found == children_.end() ? nullptr : &*found;
}

WebKitWebView* AppWindow::child_view(std::string_view label) const {
  const auto found = std::ranges::find(children_, label, &ChildView::label);
  return found == children_.end() ? nullptr : found->view.get();
}

std::expected<void, Error> AppWindow::do_create_child_view(const ChildViewRecord& record) {
  auto settings = locked_down_settings();
  auto* widget = GTK_WIDGET(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend_.child_context(), "settings", settings.get(), nullptr)));
  auto view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(widget));
  g_signal_connect(widget, "decide-policy", G_CALLBACK(on_child_policy), this);
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(on_child_process_terminated), this);
  g_signal_connect(widget, "load-changed", G_CALLBACK(on_child_load_changed), this);
  g_signal_connect(widget, "notify::uri", G_CALLBACK(on_child_uri), this);
  if (!record.drag_drop) gtk_drag_dest_unset(widget);
  children_.push_back(ChildView{record.label, std::move(view), record.position, record.size});
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
  gtk_widget_show(widget);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(widget), record.url.c_str());
  return {};
}

std::expected<void, Error> AppWindow::do_set_child_view_position(std::string_view label, Point position) {
  ChildView* child = find_child(label);
  child->position = position;
  gtk_widget_queue_resize(GTK_WIDGET(child->view.get()));
  return {};
}

std::expected<void, Error> AppWindow::do_set_child_view_size(std::string_view label, Size size) {
  ChildView* child = find_child(label);
  child->size = size;
  gtk_widget_queue_resize(GTK_WIDGET(child->view.get()));
  return {};
}

std::expected<void, Error> AppWindow::do_close_child_view(std::string_view label) {
  ChildView* child = find_child(label);
  g_signal_handlers_disconnect_by_data(child->view.get(), this);
  gtk_widget_destroy(GTK_WIDGET(child->view.get()));
  std::erase_if(children_, [&](const ChildView& c) { return c.label == label; });
  return {};
}

gboolean AppWindow::on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  const auto found = std::ranges::find_if(self->children_, [&](const ChildView& c) { return GTK_WIDGET(c.view.get()) == widget; });
  if (found == self->children_.end()) return FALSE;
  // The page places the view in its CSS pixels; at a zoomed page those are larger.
  const double zoom = self->view_ == nullptr ? 1.0 : webkit_web_view_get_zoom_level(self->view_);
  GtkRequisition minimum{};
  gtk_widget_get_preferred_size(widget, &minimum, nullptr);
  allocation->x = scaled(found->position.x, zoom);
  allocation->y = scaled(found->position.y, zoom);
  allocation->width = std::max(minimum.width, scaled(found->size.width, zoom));
  allocation->height = std::max(minimum.height, scaled(found->size.height, zoom));
  return TRUE;
}

gboolean AppWindow::on_child_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  const auto refuse = [&](std::string_view what, std::string_view scheme) {
    base::log::warn(platform::kLog, "a child web view's request was refused",
                    {{"action", what}, {"window", self->label()}, {"scheme", scheme}});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  };
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const std::string scheme = scheme_of(navigation_uri(decision));
      if (is_page_navigation(scheme)) return FALSE;
      return refuse("child_view_navigation", scheme);
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // No new windows: a web link meant for one opens in the view itself.
      const char* uri = navigation_uri(decision);
      const std::string scheme = scheme_of(uri);
      if (!is_web(scheme)) return refuse("child_view_new_window", scheme);
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(view, uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
      // What the view cannot show would become a download.
      return refuse("child_view_download", scheme_of(webkit_uri_request_get_uri(
                                               webkit_response_policy_decision_get_request(response))));
    }
    default:
      return FALSE;
  }
}

void AppWindow::tell_child_location(WebKitWebView* view) {
  const auto found = std::ranges::find_if(children_, [&](const ChildView& c) { return c.view.get() == view; });
  const char* uri = webkit_web_view_get_uri(view);
  if (found == children_.end() || uri == nullptr || found->location == uri) return;
  found->location = uri;
  // Through the main queue, behind the answers already on it: the page hears a view's
  // locations only after the answer that made it.
  PageMessage message = PageEvent{"webview:location", Json{{"label", found->label}, {"url", found->location}}};
  (void)backend_.main_thread().post([weak = weak_from_this(), message = std::move(message)] {
    if (auto self = weak.lock()) self->deliver(message);
  });
}

void AppWindow::on_child_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Committed: the page that answered, after its redirects, is the one on screen now.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    static_cast<AppWindow*>(data)->tell_child_location(view);
  }
}

void AppWindow::on_child_uri(WebKitWebView* view, GParamSpec*, gpointer data) {
  // While a load is under way the address names the page asked for, not the one on
  // screen; between loads it changes within the page (history, fragments).
  if (!webkit_web_view_is_loading(view)) static_cast<AppWindow*>(data)->tell_child_location(view);
}

void AppWindow::on_child_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  base::log::warn(platform::kLog, "a child web view's web process ended",
                  {{"action", "web_process"}, {"outcome", "terminated"}, {"window", self->label()},
                   {"reason", static_cast<int>(reason)}});
}

}  // namespace platform::gtk
