// An app window: a GTK toplevel holding the menu bar and one web view that shows app
// pages only, with room above it for child web views (child_views.cpp). The bridge
// answers messages from the top frame of an app page of this view alone; every other
// navigation is refused.
#include <utility>

#include "base/log.h"
#include "platform/gtk/first_paint.h"
#include "platform/gtk/internal/backend.h"
#include "platform/internal/page_protocol.h"
#include "platform/log_target.h"

namespace platform::gtk {

namespace {

struct ScriptCall {
  Window::ScriptDone done;
};

// Takes the ScriptCall back first, so it is freed on each way out. The finish call is made even
// when there is no callback, to collect the result and its error. The callback then runs once:
// with an error for a script that failed, null for undefined or a value with no JSON form,
// otherwise the parsed value.
void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto call = take_back<ScriptCall>(data);
  GError* raw_error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
  GErrorPtr error(raw_error);
  auto owned = GObjectPtr<JSCValue>::adopt(value);
  if (!call->done) return;
  if (error) {
    call->done(std::unexpected(Error{error->message}));
    return;
  }
  if (!owned || jsc_value_is_undefined(owned.get())) {
    call->done(Json(nullptr));
    return;
  }
  GCharPtr text(jsc_value_to_json(owned.get(), 0));
  if (!text) {
    call->done(Json(nullptr));
    return;
  }
  // The false turns off exceptions: bad text yields a discarded value, and no parse error is
  // thrown through GLib's C frames.
  Json parsed = Json::parse(text.get(), nullptr, false);
  if (parsed.is_discarded()) {
    call->done(std::unexpected(Error{"the script's value is not JSON"}));
    return;
  }
  call->done(std::move(parsed));
}

}  // namespace

GObjectPtr<WebKitSettings> locked_down_settings() {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  WebKitSettings* s = settings.get();
  // This covers only windows opened without a user's action; for app windows, on_decide_policy and
  // on_create refuse the others.
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  return settings;
}

// The length goes along because a string_view need not end in a null byte. The callback runs
// later, from script_finished on the main loop.
void evaluate_in(WebKitWebView* view, std::string_view script, Window::ScriptDone done) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, script_finished, leak_to_callback(std::make_unique<ScriptCall>(std::move(done))));
}

// Builds the window from the inside out: page script and message channel, then the view with its
// guards, then the toplevel and its layout. Loading comes after the handlers are connected, so
// even the first navigation passes on_decide_policy. The handlers hold a raw this, which
// forget_widgets must undo before the object goes away.
AppWindow::AppWindow(GtkBackend& backend, const WindowRecord& record, const std::string& url,
                           bool automation_target)
    : WindowBase(record.label, backend.main_thread()),
      backend_(backend),
      content_(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())),
      accelerators_(GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new())),
      last_size_(record.size) {
  // The page script goes into the top frame of app pages only.
  const std::string app_pages = backend.app_scheme() + "://" + std::string(internal::kAppHost) + "/*";
  const gchar* allow[] = {app_pages.c_str(), nullptr};
  const std::string source = internal::page_script(backend.token());
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-received::" + std::string(internal::kMessageChannel);
  // Connected before the channel is registered, so no message can come in without a receiver.
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), internal::kMessageChannel.data());

  auto settings = locked_down_settings();
  // The web context, content manager and automation flag can be given only at construction, hence
  // g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(), "user-content-manager",
                                       content_.get(), "settings", settings.get(), "is-controlled-by-automation",
                                       automation_target ? TRUE : FALSE, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  report_first_paint(view_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_application(window, backend.application());
  gtk_window_add_accel_group(window, accelerators_.get());
  gtk_window_set_title(window, record.title.c_str());
  gtk_window_set_default_size(window, record.size.width, record.size.height);
  gtk_window_set_resizable(window, record.resizable ? TRUE : FALSE);
  if (!record.decorations && record.shadow) {
    // GTK draws a shadow only around decorations of its own: an empty title bar gives
    // those with nothing to show, so the window stays bare but keeps its shadow.
    gtk_window_set_titlebar(window, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  } else {
    gtk_window_set_decorated(window, record.decorations ? TRUE : FALSE);
  }
  if (record.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (record.transparent) {
    // A compositing desktop shows what lies behind where the page paints nothing.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_window_get_screen(window))) {
      // The visual has to be chosen before the window is realized, so this cannot wait until it is
      // shown.
      gtk_widget_set_visual(window_, rgba);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (record.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (record.min_size || record.max_size) {
    // One structure serves both limits, and hints says which of its fields count. With only a
    // minimum of 400 by 300, the maximum stays 0 by 0 but is ignored, as its flag is not set.
    GdkGeometry geometry{};
    int hints = 0;
    if (record.min_size) {
      geometry.min_width = record.min_size->width;
      geometry.min_height = record.min_size->height;
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (record.max_size) {
      geometry.max_width = record.max_size->width;
      geometry.max_height = record.max_size->height;
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  menu_bar_ = gtk_menu_bar_new();
  // Keeps a show-all from revealing an empty bar; rebuild_menu_bar decides its visibility.
  gtk_widget_set_no_show_all(menu_bar_, TRUE);
  gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
  gtk_box_pack_start(GTK_BOX(box), overlay_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  // The inner widgets are shown one by one while the toplevel stays hidden, so showing window_
  // later is enough, as do_show does.
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(overlay_);
  gtk_widget_show(box);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);

  webkit_web_view_load_uri(view_, url.c_str());
  if (record.visible) {
    gtk_window_set_focus_on_map(window, record.focus ? TRUE : FALSE);
    gtk_widget_show(window_);
    if (record.focus) gtk_window_present(window);
  }
}

// After on_destroy, window_ is already null and nothing is left to do. Otherwise the handlers go
// first: on_destroy calls shared_from_this, which would throw in an object already being
// destroyed.
AppWindow::~AppWindow() {
  if (window_ == nullptr) return;
  GtkWidget* window = window_;
  forget_widgets();
  gtk_widget_destroy(window);
}

// Cuts the ties between this object and its widgets without destroying the toplevel. The handlers
// must be disconnected while the pointers are still set. Null pointers afterwards mark the window
// as dead, which deliver, run_standard and rebuild_menu_bar check for. A second call finds nothing
// to do.
void AppWindow::forget_widgets() {
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  if (overlay_ != nullptr) g_signal_handlers_disconnect_by_data(overlay_, this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  // The child views go with the toplevel; only our references and handlers remain.
  for (const ChildView& child : children_) g_signal_handlers_disconnect_by_data(child.view.get(), this);
  children_.clear();
  window_ = nullptr;
  view_ = nullptr;
  overlay_ = nullptr;
  menu_bar_ = nullptr;
}

// The event is a copy, so what the host changes in it is lost here; on_delete calls the host
// itself because it needs the answer.
void AppWindow::raise(WindowEvent event) { backend_.host().window_event(*this, event); }

// Judged by the address the view has at this moment, so the answer can change with each
// navigation. No view or no address counts as no.
bool AppWindow::is_app_page_loaded() const {
  const char* uri = view_ == nullptr ? nullptr : webkit_web_view_get_uri(view_);
  return uri != nullptr && internal::is_app_page(uri, backend_.app_scheme());
}

void AppWindow::deliver(const PageMessage& message) {
  if (view_ == nullptr) return;
  // Answers and events are for the app's pages; a page of another origin gets nothing.
  if (!is_app_page_loaded()) {
    base::log::debug(platform::kLog, "a message for a page that is not the app's was dropped", {{"action", "deliver"}, {"window", label()}});
    return;
  }
  const std::string script = internal::delivery_script(message);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void AppWindow::theme_changed(Theme theme) { raise(ThemeChanged{theme}); }

// Window actions act on the toplevel and return; editing actions choose a WebKit command that runs
// in the page at the end. Actions this window has no part in leave at default, so command is never
// null at the last line.
void AppWindow::run_standard(StandardAction action) {
  if (view_ == nullptr) return;
  GtkWindow* window = GTK_WINDOW(window_);
  const char* command = nullptr;
  switch (action) {
    case StandardAction::close_window:
      // Goes through on_delete, so the host can still prevent it.
      gtk_window_close(window);
      return;
    case StandardAction::minimize:
      gtk_window_iconify(window);
      return;
    case StandardAction::toggle_fullscreen: {
      // No GDK window exists before the toplevel is realized; it then counts as not fullscreen,
      // and the toggle asks for fullscreen.
      GdkWindow* surface = gtk_widget_get_window(window_);
      const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      return;
    }
    case StandardAction::undo:
      command = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case StandardAction::redo:
      command = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case StandardAction::cut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case StandardAction::copy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case StandardAction::paste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case StandardAction::select_all:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
    default:
      return;
  }
  webkit_web_view_execute_editing_command(view_, command);
}

// Replaces the whole menu bar with the backend's current menus. A shared_ptr must already own the
// window, so this cannot be called from the constructor: weak_from_this would be empty there and
// the items would do nothing.
void AppWindow::rebuild_menu_bar() {
  if (menu_bar_ == nullptr) return;
  // The list is a copy, so the items can be destroyed while walking it; only its nodes are freed
  // afterwards.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_bar_));
  for (GList* child = children; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  const auto& menus = backend_.menus().menus();
  std::weak_ptr<AppWindow> weak = weak_from_this();
  // Holds the window weakly: an item chosen after the window is gone does nothing, and the menu
  // does not keep its own window alive.
  const MenuActivate activate = [&backend = backend_, weak](const MenuItem& item) {
    if (auto window = weak.lock()) backend.menus().activated(*window, item);
  };
  for (const Submenu& submenu : menus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    fill_menu(GTK_MENU_SHELL(menu), submenu.items, activate, accelerators_.get());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar_), top);
    gtk_widget_show_all(top);
  }
  gtk_widget_set_visible(menu_bar_, menus.empty() ? FALSE : TRUE);
}

// The do_ methods that touch widgets use window_ or view_ unchecked, so they must not run after
// forget_widgets.
std::expected<void, Error> AppWindow::do_show() {
  gtk_widget_show(window_);
  return {};
}

std::expected<void, Error> AppWindow::do_hide() {
  gtk_widget_hide(window_);
  return {};
}

std::expected<void, Error> AppWindow::do_focus() {
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

bool AppWindow::do_is_visible() const { return gtk_widget_get_visible(window_) == TRUE; }

bool AppWindow::do_is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)) == TRUE; }

Size AppWindow::do_inner_size() const {
  Size size;
  gtk_window_get_size(GTK_WINDOW(window_), &size.width, &size.height);
  return size;
}

Geometry AppWindow::do_geometry() const {
  Geometry geometry;
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface == nullptr) {
    // Not on screen yet: what GTK holds for it, in logical pixels at scale 1.
    gtk_window_get_position(GTK_WINDOW(window_), &geometry.outer_position.x, &geometry.outer_position.y);
    gtk_window_get_size(GTK_WINDOW(window_), &geometry.outer_size.width, &geometry.outer_size.height);
    return geometry;
  }
  // GDK speaks logical pixels; the desktop's physical ones are those times the scale.
  const int scale = gdk_window_get_scale_factor(surface);
  GdkRectangle frame{};
  // The frame includes the window manager's borders. With scale 2, a frame at (100, 50) of 800 by
  // 600 becomes (200, 100) and 1600 by 1200.
  gdk_window_get_frame_extents(surface, &frame);
  geometry.scale = scale;
  geometry.outer_position = {frame.x * scale, frame.y * scale};
  geometry.outer_size = {frame.width * scale, frame.height * scale};
  geometry.fullscreen = (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface)) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // The monitor's area is scaled by its own factor: 1920 by 1080 at scale 2 gives 3840 by 2160.
    const int monitor_scale = gdk_monitor_get_scale_factor(monitor);
    geometry.monitor = Monitor{{area.x * monitor_scale, area.y * monitor_scale},
                               {area.width * monitor_scale, area.height * monitor_scale},
                               static_cast<double>(monitor_scale)};
  }
  return geometry;
}

std::expected<void, Error> AppWindow::do_set_size(Size size) {
  // A request only: the size that results arrives in on_configure, which raises Resized if it
  // differs from the last one.
  gtk_window_resize(GTK_WINDOW(window_), size.width, size.height);
  return {};
}

std::expected<void, Error> AppWindow::do_set_title(std::string_view title) {
  gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
  return {};
}

Theme AppWindow::do_theme() const { return backend_.theme(); }

std::expected<void, Error> AppWindow::do_start_dragging() {
  if (!gtk_widget_get_realized(window_)) return std::unexpected(Error{"the window is not on screen"});
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (pointer == nullptr) return std::unexpected(Error{"no pointer to drag with"});
  gint x = 0, y = 0;
  // The move is handed to the window manager as if button 1 had been pressed at the pointer's
  // place. There is no event at hand to take these from, hence the current position and
  // GDK_CURRENT_TIME.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

std::expected<void, Error> AppWindow::do_navigate(std::string_view app_url) {
  auto url = internal::app_page_url(backend_.app_scheme(), app_url);
  if (!url) return std::unexpected(url.error());
  webkit_web_view_load_uri(view_, url->c_str());
  return {};
}

std::expected<void, Error> AppWindow::do_evaluate_script(std::string_view script, ScriptDone done) {
  evaluate_in(view_, script, std::move(done));
  return {};
}

// Asks first: the host hears CloseRequested from on_delete and may prevent it.
std::expected<void, Error> AppWindow::do_close() {
  gtk_window_close(GTK_WINDOW(window_));
  return {};
}

// Does not ask: no delete-event is sent, and on_destroy raises Destroyed.
std::expected<void, Error> AppWindow::do_destroy() {
  gtk_widget_destroy(window_);
  return {};
}

// The host changes the event in place through the reference. TRUE keeps the window; FALSE lets GTK
// destroy it, which leads to on_destroy.
gboolean AppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  WindowEvent event = CloseRequested{};
  self->backend_.host().window_event(*self, event);
  return std::get<CloseRequested>(event).prevent ? TRUE : FALSE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  // The core drops its reference while handling Destroyed; stay alive until done.
  const auto keep = self->shared_from_this();
  // The widgets are forgotten before the host is told, so the pointers to them are already null
  // while it handles Destroyed.
  self->forget_widgets();
  self->raise(Destroyed{});
}

gboolean AppWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<AppWindow*>(data)->raise(FocusChanged{true});
  return FALSE;
}

gboolean AppWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<AppWindow*>(data)->raise(FocusChanged{false});
  return FALSE;
}

gboolean AppWindow::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  Size size;
  gtk_window_get_size(GTK_WINDOW(widget), &size.width, &size.height);
  // Moves send this event too. An 800 by 600 window that is only moved raises nothing, while a
  // change to 900 by 600 is stored and raised once. Storing first keeps a nested event from
  // raising it again.
  if (size != self->last_size_) {
    self->last_size_ = size;
    self->raise(Resized{size});
  }
  return FALSE;
}

// TRUE says the decision has been made here. New windows are refused, app pages pass, then the one
// permitted foreign address, and the remaining navigations are refused.
gboolean AppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    base::log::warn(platform::kLog, "a page asked for a new window; refused", {{"action", "navigation"}, {"window", self->label()}});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those on responses, are left to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw_uri == nullptr ? "" : raw_uri;
  if (internal::is_app_page(uri, self->backend_.app_scheme())) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The empty check matters because a missing address is read as an empty string, which would
  // equal an unset permit.
  if (!self->permitted_foreign_uri_.empty() && uri == self->permitted_foreign_uri_) {
    // Used up by one match, so a second load of the same address is refused unless it is permitted
    // again.
    self->permitted_foreign_uri_.clear();
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // An app window shows app pages only; an outside page is the opener's to open, on request.
  base::log::warn(platform::kLog, "navigation away from the app refused", {{"action", "navigation"}, {"window", self->label()}});
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning no view makes WebKit open none, and the script that asked gets null from window.open.
GtkWidget* AppWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  base::log::warn(platform::kLog, "a page asked for a new web view; refused", {{"action", "navigation"}, {"window", self->label()}});
  return nullptr;
}

// Checks from the outside in: the loaded page, the kind of value, then the content together with
// the token. Only a message that passes all three reaches page_request.
void AppWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  const auto refuse = [&](std::string_view why) {
    base::log::warn(platform::kLog, "a bridge message was refused",
                    {{"action", "bridge_message"}, {"outcome", "refused"}, {"window", self->label()}, {"error", why}});
  };
  if (!self->is_app_page_loaded()) return refuse("the page is not an app page");
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return refuse("the message is not text");
  GCharPtr text(jsc_value_to_string(value));
  auto request = internal::parse_page_request(text.get(), self->backend_.token());
  if (!request) {
    refuse(request.error().why);
    // A refusal may carry the call it belongs to; the host is then told as well. Without one, the
    // log entry is the only trace.
    if (request.error().call) self->backend_.host().page_refused(*self, std::move(*request.error().call), request.error().why);
    return;
  }
  self->backend_.host().page_request(*self, std::move(*request));
}

// An automation session closing its browsing context asks like the window's close button.
void AppWindow::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (self->window_ != nullptr) gtk_window_close(GTK_WINDOW(self->window_));
}

// Only records the end: the window stays open and nothing is reloaded here. The reason is logged
// as the number of WebKit's enum value.
void AppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  base::log::error(platform::kLog, "the page's web process ended",
                   {{"action", "web_process"}, {"outcome", "terminated"}, {"window", self->label()},
                    {"reason", static_cast<int>(reason)}});
}

}  // namespace platform::gtk
