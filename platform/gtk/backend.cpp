/*
 * Runs the application on GTK and WebKit: it sets up the web contexts, turns the main loop and
 * passes what GLib and GTK report to the attached host. After construction, attach must come
 * before run_loop, whose first idle turn starts the core and then hands over the links this start
 * came with. Work for the main thread enters through wake, which keeps at most one idle source
 * pending. Windows are held weakly, so each lookup skips those that are gone or destroyed.
 */
#include "platform/gtk/internal/backend.h"

#include <glib-unix.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/own_executable.h"
#include "base/uuid.h"
#include "platform/content_policy.h"
#include "platform/log_target.h"

namespace platform::gtk {

namespace {

void serve_scheme(WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkBackend*>(self)->serve(request); }

// Without a data folder the context is ephemeral and leaves nothing on disk. Otherwise storage and
// cache go into two subfolders. The context takes its own reference to the manager, so ours can go
// on return.
GObjectPtr<WebKitWebContext> make_context(const Options& options) {
  if (!options.web_data_dir) return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  const std::string data = (*options.web_data_dir / "data").string();
  const std::string cache = (*options.web_data_dir / "cache").string();
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace

// Empty when the executable's path cannot be found, which makes default_resources_dir empty too.
std::filesystem::path program_path() { return base::own_executable().value_or(std::filesystem::path()); }

// `options` is moved into options_, so context_ must be built from the member, and options_ has to
// be declared before it. The automation window is the first configured one, or an empty label when
// there is none.
GtkBackend::GtkBackend(std::shared_ptr<Instance::State> instance, const AppConfig& config, Options options)
    : instance_(std::move(instance)),
      identifier_(config.identifier),
      product_name_(config.product_name),
      version_(config.version),
      app_scheme_(config.app_scheme),
      automation_window_(config.windows.empty() ? std::string() : config.windows.front().label),
      assets_(config.assets),
      content_policy_(content_security_policy()),
      options_(std::move(options)),
      token_(base::uuid_v4()),
      context_(make_context(options_)),
      tray_(*this),
      menu_bar_(*this),
      dialogs_(*this),
      clipboard_(*this) {
  WebKitWebContext* context = context_.get();
  // The app's pages are a secure, isolated origin: pages of other schemes can neither
  // show nor frame them, and they may fetch their own files.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme_.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme_.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, app_scheme_.c_str());
  // WebKit keeps `this` as plain callback data and frees nothing, hence the null destroy function.
  webkit_web_context_register_uri_scheme(context, app_scheme_.c_str(), serve_scheme, this, nullptr);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    base::log::info(platform::kLog, "automation allowed for this run", {{"action", "automation"}});
  }
  if (options_.cpu_painting) {
    base::log::info(platform::kLog, "no GPU to render with: the pages are painted on the CPU",
                    {{"action", "page_painting"}});
  }

  GApplication* app = G_APPLICATION(application());
  signal_ids_.push_back(g_signal_connect(app, "activate", G_CALLBACK(on_activate), this));
  signal_ids_.push_back(g_signal_connect(app, "open", G_CALLBACK(on_open), this));
  // The session ending (SIGTERM), the terminal going away (SIGHUP) and Ctrl-C (SIGINT)
  // quit as the Quit item does, so that what the application started is stopped first.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib runs this callback from the main loop, not inside the signal handler, so it may log and
    // call the host freely.
    quit_signal_sources_.push_back(g_unix_signal_add(signal, on_quit_signal, this));
  }
}

// The sources and handlers removed here carry a raw `this` and must not fire once the members are
// gone. An id of 0 means nothing is pending; the callbacks reset it because GLib complains about
// removing a source that has already ended.
GtkBackend::~GtkBackend() {
  {
    std::lock_guard lock(wake_mutex_);
    if (wake_source_ != 0) g_source_remove(wake_source_);
  }
  if (ready_source_ != 0) g_source_remove(ready_source_);
  for (guint source : quit_signal_sources_) g_source_remove(source);
  for (gulong id : signal_ids_) g_signal_handler_disconnect(application(), id);
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (child_context_) g_signal_handlers_disconnect_by_data(child_context_.get(), this);
}

// Made on first use and then shared by the child views. The pointer stays owned by the backend.
WebKitWebContext* GtkBackend::child_context() {
  if (!child_context_) {
    // Its own process, storage and scheme table: nothing an app page has or sets up
    // (the app scheme, its storage, automation) is there for an outside page.
    child_context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    g_signal_connect(child_context_.get(), "download-started", G_CALLBACK(on_child_download), this);
  }
  return child_context_.get();
}

// Catches the downloads that a child view's policy handler did not already turn away.
void GtkBackend::on_child_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // An outside page never writes files to this machine.
  webkit_download_cancel(download);
  base::log::warn(platform::kLog, "a download from a child web view was cancelled", {{"action", "child_view_download"}});
}

// The host is borrowed and has to outlive the callbacks, which use it without a null check.
void GtkBackend::attach(internal::Host& host, MainThread main_thread) {
  host_ = &host;
  main_thread_ = std::move(main_thread);
}

// Ten calls before the loop turns add one source. The lock is held while adding, so on_wake on the
// main thread cannot clear the id before it has been stored. Default priority puts the tasks ahead
// of GTK's redraws, which idle priority would not.
void GtkBackend::wake() {
  std::lock_guard lock(wake_mutex_);
  if (wake_source_ == 0) wake_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_wake, this, nullptr);
}

gboolean GtkBackend::on_wake(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  {
    std::lock_guard lock(self->wake_mutex_);
    // Cleared before the tasks run, so a wake during them schedules another turn instead of being
    // lost. The lock is released first because a task may itself call wake.
    self->wake_source_ = 0;
  }
  self->host_->run_main_tasks();
  return G_SOURCE_REMOVE;
}

// The caller receives the owning pointer; windows_ keeps only a weak one. A page address that
// app_page_url rejects makes no window.
std::expected<std::shared_ptr<internal::WindowBase>, Error> GtkBackend::create_window(const WindowRecord& record) {
  auto url = internal::app_page_url(app_scheme_, record.url);
  if (!url) return std::unexpected(url.error());
  // In a driven run every app window is one the driver can switch to (the floating chat's too).
  const bool automation_target = options_.automation;
  auto window = std::make_shared<AppWindow>(*this, record, *url, automation_target);
  window->rebuild_menu_bar();
  // Sweeping here keeps the list from growing with every window ever opened.
  std::erase_if(windows_, [](const auto& w) { return w.expired(); });
  windows_.push_back(window);
  return window;
}

std::expected<int, Error> GtkBackend::run_loop() {
  GApplication* app = G_APPLICATION(application());
  // Registering (when the instance was claimed) already started GTK; the core starts
  // once the loop turns. The loop ends when the core says so, not with the last window.
  watch_theme();
  ready_source_ = g_idle_add(on_loop_ready, this);
  // The hold keeps GApplication running while there are no windows; without it the loop could end
  // before the core has made one.
  g_application_hold(app);
  // With no arguments GApplication emits "activate", the first of which on_activate swallows.
  // Links from the command line come from the instance state instead.
  const int status = g_application_run(app, 0, nullptr);
  g_application_release(app);
  return exit_code_.value_or(status);
}

// The first code wins: quit_loop(3) followed by quit_loop(0) makes run_loop return 3.
void GtkBackend::quit_loop(int code) {
  if (!exit_code_) exit_code_ = code;
  g_application_quit(G_APPLICATION(application()));
}

gboolean GtkBackend::on_loop_ready(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // A zero id also tells on_automation_view that the core has started.
  self->ready_source_ = 0;
  self->host_->loop_started();
  // The exchange empties the list, so these links are delivered once, and only after loop_started.
  if (!self->instance_->urls.empty()) self->host_->urls_opened(std::exchange(self->instance_->urls, {}));
  return G_SOURCE_REMOVE;
}

gboolean GtkBackend::on_quit_signal(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  base::log::info(platform::kLog, "asked to quit by a signal", {{"action", "quit_signal"}});
  self->host_->quit_requested();
  // Keeping the source also keeps its id valid for the destructor to remove.
  return G_SOURCE_CONTINUE;  // a second signal while quitting changes nothing
}

void GtkBackend::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // The first activation is this start itself; later ones are starts handed over.
  if (!std::exchange(self->activated_, true)) return;
  self->host_->reopened();
}

void GtkBackend::on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) urls.emplace_back(uri.get());
  }
  // A start that arrives with links counts as the first activation, so the next "activate" is
  // reported as a reopening.
  self->activated_ = true;
  self->host_->urls_opened(std::move(urls));
}

// Dark when GTK is asked to prefer it or when the theme's name says so: "Adwaita-dark" and
// "Adwaita:dark" both match, in upper or lower case. Without GTK settings the answer is light.
Theme GtkBackend::theme() const {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::light;
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  GCharPtr name(raw_name);
  std::string lower = name ? name.get() : "";
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  const bool dark_name = lower.ends_with("-dark") || lower.ends_with(":dark");
  return prefer_dark || dark_name ? Theme::dark : Theme::light;
}

void GtkBackend::watch_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // Read before connecting, so the first notification is compared with the theme at start.
  last_theme_ = theme();
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting), this);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
}

void GtkBackend::on_theme_setting(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const Theme now = self->theme();
  // Two settings feed one answer. A change from one light theme to another, or a second
  // notification for the same switch, tells the windows nothing.
  if (now == self->last_theme_) return;
  self->last_theme_ = now;
  for (const auto& window : self->live_windows()) window->theme_changed(now);
}

// A destroyed window that someone still holds is passed over, so it cannot be found in place of a
// newer one with its label.
std::shared_ptr<AppWindow> GtkBackend::live_window(std::string_view label) const {
  for (const auto& weak : windows_) {
    auto window = weak.lock();
    if (window && !window->is_destroyed() && window->label() == label) return window;
  }
  return nullptr;
}

// The strong pointers keep each window alive while the caller goes through them, even if windows_
// changes meanwhile.
std::vector<std::shared_ptr<AppWindow>> GtkBackend::live_windows() const {
  std::vector<std::shared_ptr<AppWindow>> live;
  for (const auto& weak : windows_) {
    auto window = weak.lock();
    if (window && !window->is_destroyed()) live.push_back(std::move(window));
  }
  return live;
}

// The plain pointer does not keep the window alive, so use it at once. A window whose focus cannot
// be read counts as unfocused.
AppWindow* GtkBackend::active_window() const {
  for (const auto& weak : windows_) {
    auto window = weak.lock();
    if (window && !window->is_destroyed() && window->is_focused().value_or(false)) return window.get();
  }
  return nullptr;
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->product_name_.c_str());
  guint64 major = 0, minor = 0, micro = 0;
  // "1.4.2" sets 1, 4 and 2; "1.4" fills only two numbers, so no version is reported.
  if (std::sscanf(self->version_.c_str(), "%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT, &major, &minor,
                  &micro) == 3) {
    webkit_application_info_set_version(info, major, minor, micro);
  }
  webkit_automation_session_set_application_info(session, info);
  // The session holds its own reference, so this drops ours.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  base::log::info(platform::kLog, "an automation session started", {{"action", "automation"}, {"outcome", "started"}});
}

WebKitWebView* GtkBackend::on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  // The driver may ask before the loop's first turn has made the configured windows:
  // start the core now instead of answering with no view.
  if (self->ready_source_ != 0) {
    // Calling on_loop_ready directly does not remove its idle source; left in place, it would
    // start the core a second time.
    g_source_remove(self->ready_source_);
    on_loop_ready(self);
  }
  auto window = self->live_window(self->automation_window_);
  if (!window) return nullptr;
  return window->view();
}

std::filesystem::path GtkBackend::default_resources_dir() const { return program_path().parent_path(); }

}  // namespace platform::gtk
