/*
 * Draws a status icon and a menu from one TrayStatus snapshot and turns menu clicks into work on
 * the bridge and the main window. build wires the click handler, shows the first status and
 * registers TrayHandles. Start and stop go through the bridge's queue, whose callbacks call
 * refresh. refresh takes a new snapshot on the calling thread and posts the drawing to the main
 * thread, where it is skipped until TrayHandles is registered.
 */
#include "app/desktop/tray/tray.h"

#include <algorithm>
#include <chrono>

#include "app/context/app_context.h"
#include "app/context/assets.h"
#include "app/session/session_services.h"
#include "app/settings/active_binary.h"
#include "app/desktop/tray/resources.h"
#include "app/desktop/tray/texts.h"
#include "base/log.h"
#include "base/time.h"

namespace app::tray {
namespace {

constexpr std::string_view kLog = "kestrelon_app_lib::tray";
constexpr std::chrono::seconds kBridgeStopOnQuit{3};

std::string_view identity_key(identity::IdentityState state) {
  switch (state) {
    case identity::IdentityState::paired:
      return "tray.identity.paired";
    case identity::IdentityState::not_paired:
      return "tray.identity.notPaired";
    case identity::IdentityState::expired:
      return "tray.identity.expired";
    case identity::IdentityState::revoked:
      return "tray.identity.revoked";
  }
  // Reached only by a value that no case names. Leaving out a default label lets compilers warn
  // when a state is added.
  return "tray.identity.notPaired";
}

std::string_view start_key(const std::optional<agent_shell::BlockedReason>& blocked) {
  if (!blocked) return "tray.start";
  // Any reason other than not_paired gets the missing capability text, so a new reason would show
  // that too.
  return *blocked == agent_shell::BlockedReason::not_paired ? "tray.blocked.notPaired"
                                                            : "tray.blocked.missingCapability";
}

platform::MenuItem item(std::string id, std::string label, bool enabled) {
  platform::MenuItem entry;
  entry.id = std::move(id);
  entry.label = std::move(label);
  entry.enabled = enabled;
  return entry;
}

// An icon that cannot be loaded gives an empty string, which show still passes on.
std::string icon_png(bool running) {
  auto icon = context::load_asset(resources(), running ? "/icons/running.png" : "/icons/stopped.png");
  return icon ? std::move(icon->bytes) : std::string();
}

// Icon and menu for `status`; the first error, if any.
std::expected<void, platform::Error> show(platform::App& app, const TrayStatus& status) {
  // The menu goes first; if it fails, the icon is not attempted.
  if (auto set = app.tray().set_menu(menu(status)); !set) return set;
  return app.tray().set_icon_png(icon_png(status.running));
}

void start_bridge(platform::App& app) {
  // Tool and identity are read at the click, not taken from the menu's snapshot, so a change since
  // the last refresh counts.
  const auto tool = settings::resolve_active_bin();
  auto* queue = session::bridge_queue(app);
  if (!tool || queue == nullptr) return;
  queue->start({*tool, identity::read_identity(base::time::now_s()), agent_shell::LaunchOptions{}},
               [&app](agent_shell::Outcome) { refresh(app); });
}

void stop_bridge(platform::App& app) {
  auto* queue = session::bridge_queue(app);
  if (queue == nullptr) return;
  queue->stop([&app](agent_shell::Outcome) { refresh(app); });
}

// The exit path of every way out (run.h's stop_for_exit) stops the bridge too; a Quit
// from the tray stops it first, so the log tells it from any other exit.
void quit(platform::App& app) {
  if (auto* queue = session::bridge_queue(app)) {
    (void)queue->close_and_stop(kBridgeStopOnQuit);
  } else {
    agent_shell::signal_stop();
  }
  base::log::info(kLog, "stopped agent bridge on quit", {{"action", "agent_shell_stop_on_quit"}});
  // Requested whatever became of the stop, so a bridge that fails to stop does not keep the
  // application open.
  app.request_exit(0);
}

}  // namespace

TrayStatus status_of(const identity::Identity& identity, bool running) {
  TrayStatus status;
  status.capabilities = identity.capabilities;
  status.running = running;
  status.blocked = agent_shell::blocked_reason(identity);
  status.startable = !status.blocked && !running;
  status.identity = identity.state;
  return status;
}

TrayStatus current() {
  // One identity serves both the daemon query and the blocked reason, so the snapshot describes a
  // single pairing.
  const identity::Identity identity = identity::read_identity(base::time::now_s());
  return status_of(identity, agent_shell::status_with(identity).running);
}

std::string header_label(bool running, identity::IdentityState identity) {
  return t(identity_key(identity)) + " \u00b7 " + t(running ? "tray.shell.running" : "tray.shell.stopped");
}

// The ids are the strings on_item compares, so both must change together. The start entry carries
// the reason in its label when it is blocked.
std::vector<platform::MenuItem> menu(const TrayStatus& status) {
  return {
      item("header", header_label(status.running, status.identity), false),
      platform::MenuItem::divider(),
      item("start", t(start_key(status.blocked)), status.startable),
      item("stop", t("tray.stop"), status.running),
      platform::MenuItem::divider(),
      item("open", t("tray.open"), true),
      item("reload", t("tray.reload"), true),
      item("quit", t("tray.quit"), true),
  };
}

void build(platform::App& app) {
  // Set before the menu is shown, so the first click already finds its handler.
  app.tray().on_item([&app](const std::string& id) { on_item(app, id); });
  auto shown = show(app, current());
  // Asked only after show succeeded, so an earlier error keeps its own message.
  if (shown && !app.tray().has_host()) shown = std::unexpected(platform::Error{"no status notifier host on the session bus"});
  if (!shown) {
    base::log::warn(kLog, "no system tray available",
                    {{"action", "tray_build"}, {"outcome", "skipped"}, {"error", shown.error().message}});
  }
  // A tray without a host keeps what it is given, so later refreshes stay cheap and harmless.
  (void)app.manage<TrayHandles>();
}

void refresh(platform::App& app) {
  const TrayStatus status = current();
  (void)app.post_to_main([&app, status] {
    // Tested when the posted work runs, on the thread where build registers the handles.
    if (app.state<TrayHandles>()) (void)show(app, status);
  });
  // Emitted outside the posted work, so the page hears of the change without a tray.
  app.emit("shell:status", status.running);
}

void on_item(platform::App& app, const std::string& id) {
  if (id == "start") return start_bridge(app);
  if (id == "stop") return stop_bridge(app);
  if (id == "open") return show_main(app);
  if (id == "reload") return reload_main(app);
  if (id == "quit") return quit(app);
}

void show_main(platform::App& app) {
  auto window = app.window(context::kMainWindow);
  if (!window) return;
  (void)(*window)->show();
  (void)(*window)->focus();
}

void reload_main(platform::App& app) {
  auto window = app.window(context::kMainWindow);
  if (!window) return;
  (void)(*window)->evaluate_script("location.reload()");
  (void)(*window)->focus();
}

}  // namespace app::tray
