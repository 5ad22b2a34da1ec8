// The GTK backend's parts. Everything here runs on the main thread unless it says so.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/internal/gobject_ptr.h"
#include "platform/internal/backend.h"

namespace platform::gtk {

// Created by claim_instance and shared from then on: the Instance holds it first, and the backend
// keeps its own share after build().
struct Instance::State {
  GObjectPtr<GtkApplication> application;
  std::vector<std::string> urls;  // deep links this start was given
};

class GtkBackend;

// One toplevel window with the app page and the child views laid over it. Calls from the platform
// layer come in through the do_ overrides, and events from GTK and WebKit through the static
// handlers. The backend tracks windows by weak_ptr, so an AppWindow has to be owned by a
// shared_ptr.
class AppWindow final : public internal::WindowBase, public std::enable_shared_from_this<AppWindow> {
 public:
  AppWindow(GtkBackend& backend, const WindowRecord& record, const std::string& url, bool automation_target);
  ~AppWindow() override;

  void deliver(const PageMessage& message) override;
  // Borrowed: the caller gets no reference of its own. DialogsFacility climbs from this widget to
  // the toplevel to find a dialog's parent.
  WebKitWebView* view() const { return view_; }
  GtkBackend& backend() { return backend_; }
  // MenuBarFacility::set calls this on the live windows after storing the new model, so menus()
  // already returns the new menus.
  void rebuild_menu_bar();
  void theme_changed(Theme theme);
  // Editing on the page, close, minimize, fullscreen (quit is the core's).
  void run_standard(StandardAction action);
  // One navigation to `uri` gets past the guard (tests only).
  void permit_foreign_load(std::string uri) { permitted_foreign_uri_ = std::move(uri); }
  // The child web view of this label; null when there is none.
  WebKitWebView* child_view(std::string_view label) const;

 private:
  std::expected<void, Error> do_show() override;
  std::expected<void, Error> do_hide() override;
  std::expected<void, Error> do_focus() override;
  bool do_is_visible() const override;
  bool do_is_focused() const override;
  Size do_inner_size() const override;
  Geometry do_geometry() const override;
  std::expected<void, Error> do_set_size(Size size) override;
  std::expected<void, Error> do_set_title(std::string_view title) override;
  Theme do_theme() const override;
  std::expected<void, Error> do_start_dragging() override;
  std::expected<void, Error> do_navigate(std::string_view app_url) override;
  std::expected<void, Error> do_evaluate_script(std::string_view script, ScriptDone done) override;
  std::expected<void, Error> do_close() override;
  std::expected<void, Error> do_destroy() override;
  std::expected<void, Error> do_create_child_view(const ChildViewRecord& record) override;
  std::expected<void, Error> do_set_child_view_position(std::string_view label, Point position) override;
  std::expected<void, Error> do_set_child_view_size(std::string_view label, Size size) override;
  std::expected<void, Error> do_close_child_view(std::string_view label) override;

  // A plain browser view over the app page; its area is in the page's CSS pixels.
  struct ChildView {
    std::string label;
    // A reference of its own, so the view stays valid here even if its container lets go of it.
    GObjectPtr<WebKitWebView> view;
    Point position;
    Size size;
    std::string location;  // the last location the app page was told
  };
  // children_ holds its elements by value, so a pointer to one must not be kept across adding or
  // closing a child view.
  ChildView* find_child(std::string_view label);

  bool is_app_page_loaded() const;
  void raise(WindowEvent event);
  void forget_widgets();

  // C callbacks with no `this`: `self` is the plain pointer given when the signal was connected
  // and keeps nothing alive. Where a GTK or WebKit signal handler returns gboolean, TRUE stops
  // further handling and FALSE lets the default go on.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  // WebKit asks here for a view to hold a window the page wants to open; a null return opens none.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  // TRUE means `allocation` was filled in and is to be used; with FALSE the overlay places the
  // child by its alignment.
  static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self);
  static gboolean on_child_policy(WebKitWebView* view, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_child_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_child_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_child_uri(WebKitWebView* view, GParamSpec*, gpointer self);
  // Tells the app page where the child view now is, when that changed.
  void tell_child_location(WebKitWebView* view);

  // A plain reference, so the backend has to outlive its windows.
  GtkBackend& backend_;
  GtkWidget* window_ = nullptr;  // owned by GTK's list of toplevels; null once destroyed
  GtkWidget* menu_bar_ = nullptr;
  // Like window_, menu_bar_ and overlay_, a pointer without a reference: good only as long as the
  // widget itself. content_ and accelerators_ below do own theirs.
  WebKitWebView* view_ = nullptr;
  GtkWidget* overlay_ = nullptr;  // holds view_ and the child views above it
  std::vector<ChildView> children_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkAccelGroup> accelerators_;
  Size last_size_;
  std::string permitted_foreign_uri_;
};

// Fills `shell` with `items`; activating an item calls `activate` with it.
using MenuActivate = std::function<void(const MenuItem&)>;
// `accelerators` may be null, which leaves the shortcuts out. The items and `activate` are copied
// into the widgets' handlers, so neither argument has to outlive the call.
void fill_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items, const MenuActivate& activate,
               GtkAccelGroup* accelerators);

// Keeps one menu model for the whole application, from which every window has its own bar. A click
// comes back through activated() together with the window it happened in.
class MenuBarFacility final : public MenuBar {
 public:
  explicit MenuBarFacility(GtkBackend& backend) : backend_(backend) {}
  std::expected<void, Error> set(std::vector<Submenu> menus) override;
  // There is one handler: a later call replaces the earlier one.
  void on_item(MenuItemHandler handler) override { handler_ = std::move(handler); }

  const std::vector<Submenu>& menus() const { return menus_; }
  void activated(AppWindow& window, const MenuItem& item);

 private:
  GtkBackend& backend_;
  std::vector<Submenu> menus_;
  MenuItemHandler handler_;
};

// Keeps the icon, tooltip, items and visibility as fields of its own, apart from the Indicator, so
// what was asked for does not depend on an indicator existing.
class TrayFacility final : public Tray {
 public:
  explicit TrayFacility(GtkBackend& backend);
  // Indicator is only declared in this header, and unique_ptr needs the full type to delete it, so
  // the destructor has to be defined where Indicator is complete.
  ~TrayFacility() override;
  std::expected<void, Error> set_icon_png(std::string_view png) override;
  std::expected<void, Error> set_tooltip(std::string_view text) override;
  std::expected<void, Error> set_menu(std::vector<MenuItem> items) override;
  std::expected<void, Error> set_visible(bool visible) override;
  void on_item(MenuItemHandler handler) override { on_item_ = std::move(handler); }
  void on_activate(std::function<void()> handler) override { on_activate_ = std::move(handler); }
  bool has_host() const override;

 private:
  bool ensure_indicator();
  void apply();

  GtkBackend& backend_;
  struct Indicator;
  std::unique_ptr<Indicator> indicator_;
  // Empty means no answer is stored yet, which differs from a stored false. It is mutable so that
  // the const has_host() can fill it in.
  mutable std::optional<bool> host_;
  bool told_no_host_ = false;  // said once, not at every change
  std::string icon_dir_;
  std::string icon_name_;
  int icon_serial_ = 0;
  std::string tooltip_;
  std::vector<MenuItem> items_;
  bool visible_ = true;
  MenuItemHandler on_item_;
  std::function<void()> on_activate_;
};

// open() may be called on any thread, since it only posts; the GTK work is in show().
class DialogsFacility final : public Dialogs {
 public:
  explicit DialogsFacility(GtkBackend& backend) : backend_(backend) {}
  void open(OpenDialog dialog, DialogDone done) override;

 private:
  // Called only from the closure that open() posts to the main thread.
  void show(OpenDialog dialog, DialogDone done);
  GtkBackend& backend_;
};

// Holds no state and no backend reference, unlike the other facilities.
class OpenerFacility final : public Opener {
 public:
  std::expected<void, Error> open_url(std::string_view url) override;
  std::expected<void, Error> open_path(const std::filesystem::path& path) override;
  std::expected<void, Error> reveal(const std::filesystem::path& path) override;
};

// The two calls treat a wrong thread differently: read_text answers nullopt through its callback,
// write_text returns an error.
class ClipboardFacility final : public Clipboard {
 public:
  explicit ClipboardFacility(GtkBackend& backend) : backend_(backend) {}
  void read_text(std::function<void(std::optional<std::string>)> done) override;
  std::expected<void, Error> write_text(std::string_view text) override;

 private:
  GtkBackend& backend_;
};

// Joins the claimed application, the web contexts, the windows and the facilities behind the
// platform's Backend interface. The facilities and windows hold references back to it, so it must
// stay at one address for its whole life.
class GtkBackend final : public internal::Backend {
 public:
  GtkBackend(std::shared_ptr<Instance::State> instance, const AppConfig& config, Options options);
  ~GtkBackend() override;

  // Supplies the host and the main thread. host() and main_thread() dereference them unchecked, so
  // neither may be called before this.
  void attach(internal::Host& host, MainThread main_thread) override;
  void wake() override;
  std::expected<std::shared_ptr<internal::WindowBase>, Error> create_window(const WindowRecord& record) override;
  std::expected<int, Error> run_loop() override;
  void quit_loop(int code) override;

  Tray& tray() override { return tray_; }
  MenuBar& menu_bar() override { return menu_bar_; }
  Clipboard& clipboard() override { return clipboard_; }
  Dialogs& dialogs() override { return dialogs_; }
  Opener& opener() override { return opener_; }
  std::expected<void, Error> register_url_scheme(std::string_view scheme) override;
  std::filesystem::path default_resources_dir() const override;

  internal::Host& host() { return *host_; }
  const MainThread& main_thread() const { return *main_thread_; }
  const std::string& app_scheme() const { return app_scheme_; }
  const std::string& identifier() const { return identifier_; }
  const std::string& token() const { return token_; }
  WebKitWebContext* context() const { return context_.get(); }
  // The child web views' own context, made on first use: ephemeral, without the app's
  // scheme, automation or downloads.
  WebKitWebContext* child_context();
  GtkApplication* application() const { return instance_->application.get(); }
  MenuBarFacility& menus() { return menu_bar_; }
  Theme theme() const;
  // Empty when there is no such window; otherwise the returned pointer keeps the window object
  // alive while the caller uses it.
  std::shared_ptr<AppWindow> live_window(std::string_view label) const;
  // Strong references in a vector of its own, so a caller can loop over it even if windows_
  // changes meanwhile.
  std::vector<std::shared_ptr<AppWindow>> live_windows() const;
  AppWindow* active_window() const;
  void serve(WebKitURISchemeRequest* request);

 private:
  void watch_theme();
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint count, gchar* hint, gpointer self);
  // This and the next two are GLib source callbacks, where the result decides whether the source
  // stays: TRUE keeps it, FALSE removes it.
  static gboolean on_loop_ready(gpointer self);
  static gboolean on_quit_signal(gpointer self);
  static gboolean on_wake(gpointer self);
  static void on_theme_setting(GObject*, GParamSpec*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);
  static void on_child_download(WebKitWebContext*, WebKitDownload* download, gpointer self);

  // Declared first and so destroyed last: the GtkApplication is still held while the contexts and
  // facilities below are torn down.
  std::shared_ptr<Instance::State> instance_;
  std::string identifier_;
  std::string product_name_;
  std::string version_;
  std::string app_scheme_;
  std::string automation_window_;
  AssetProvider assets_;
  std::string content_policy_;  // the service's hosts are fixed for the app's life
  Options options_;
  std::string token_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitWebContext> child_context_;
  // Not owned, and null until attach().
  internal::Host* host_ = nullptr;
  std::optional<MainThread> main_thread_;
  // Weak, so this list does not keep a closed window alive; an entry may have expired and has to
  // be locked before use.
  std::vector<std::weak_ptr<AppWindow>> windows_;
  // An optional because 0 is a valid exit code and could not also stand for none.
  std::optional<int> exit_code_;
  bool activated_ = false;
  Theme last_theme_ = Theme::light;
  std::vector<gulong> signal_ids_;
  guint ready_source_ = 0;
  std::vector<guint> quit_signal_sources_;

  std::mutex wake_mutex_;
  // GLib source ids are never 0, so 0 can mean that no source is queued.
  guint wake_source_ = 0;

  // The facilities come last, so they are built after the members above and destroyed before them.
  TrayFacility tray_;
  MenuBarFacility menu_bar_;
  DialogsFacility dialogs_;
  OpenerFacility opener_;
  ClipboardFacility clipboard_;
};

// Settings of every web view: no window opening, clipboard, file access or developer tools.
GObjectPtr<WebKitSettings> locked_down_settings();

// Runs `script` in `view`; `done` (optional) gets its value as JSON on the main thread.
void evaluate_in(WebKitWebView* view, std::string_view script, Window::ScriptDone done);

// Where this program's file is; empty when unknown.
std::filesystem::path program_path();

}  // namespace platform::gtk
