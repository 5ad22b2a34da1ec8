#include "app/setup_hook.h"

#include <memory>

#include "app/app_state.h"
#include "app/chat/debug_log_session.h"
#include "app/deeplink/boot_mark.h"
#include "app/deeplink/dispatch.h"
#include "app/identity/tool_identity.h"
#include "app/log_targets.h"
#include "app/policy/policy_file.h"
#include "app/policy/policy_watcher.h"
#include "app/session/bootstrap.h"
#include "app/session/session_services.h"
#include "app/session/tool_side.h"
#include "app/settings/active_binary.h"
#include "app/desktop/install_log.h"
#include "app/desktop/launch_self_heal.h"
#include "app/desktop/upgrade_state.h"
#include "app/sync/sync_manager.h"
#include "app/desktop/tray/tray.h"
#include "base/log.h"
#include "base/time.h"

namespace app {
namespace {
constexpr std::string_view kMainWindow = "main";

// Once per page: no context menu, nothing dragged out of the page except from form
// fields, and no autocorrection or spell checking in fields present or added later.
constexpr std::string_view kNativeFeelScript = R"JS((function () {
  if (window.__kestrelonNativeFeel) return;
  window.__kestrelonNativeFeel = true;
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); }, true);
  document.addEventListener('dragstart', function (e) {
    var t = e.target && e.target.tagName;
    if (t !== 'INPUT' && t !== 'TEXTAREA' && t !== 'SELECT') e.preventDefault();
  }, true);
  var FIELDS = 'input, textarea, select';
  function quiet(el) {
    el.setAttribute('autocomplete', 'off');
    el.setAttribute('autocorrect', 'off');
    el.setAttribute('autocapitalize', 'off');
    el.setAttribute('spellcheck', 'false');
  }
  function sweep(root) {
    if (root.nodeType !== 1) return;
    if (root.matches(FIELDS)) quiet(root);
    root.querySelectorAll(FIELDS).forEach(quiet);
  }
  sweep(document.documentElement);
  new MutationObserver(function (records) {
    records.forEach(function (r) { r.addedNodes.forEach(sweep); });
  }).observe(document, { childList: true, subtree: true });
})();)JS";

// Kept in the managed state so the watch lives as long as the application.
struct PolicyWatch {
  std::unique_ptr<policy::PolicyWatcher> watcher;
};

std::filesystem::path policy_folder() {
  const auto parent = (policy::config_root() / policy::kExecPolicyFile).parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::vector<platform::Submenu> menu_bar() {
  using platform::MenuItem;
  using platform::StandardAction;
  MenuItem reload;
  reload.id = "reload";
  reload.label = "Reload Window";
  reload.accelerator = "CmdOrCtrl+R";
  return {
      {"Kestrelon", {MenuItem::standard(StandardAction::minimize, ""), MenuItem::divider(),
                     MenuItem::standard(StandardAction::quit, "")}},
      {"Edit", {MenuItem::standard(StandardAction::undo, ""), MenuItem::standard(StandardAction::redo, ""),
                MenuItem::divider(), MenuItem::standard(StandardAction::cut, ""),
                MenuItem::standard(StandardAction::copy, ""), MenuItem::standard(StandardAction::paste, ""),
                MenuItem::standard(StandardAction::select_all, "")}},
      {"View", {reload}},
  };
}

void restart_after_policy_change(agent_shell::BridgeQueue& queue, std::function<void()> done) {
  // What to start is read once the stop is done: a sign-out meanwhile starts nothing.
  auto prepare = []() -> std::optional<agent_shell::StartRequest> {
    identity::Identity identity = identity::read_identity(base::time::now_s());
    if (identity.state != identity::IdentityState::paired) return std::nullopt;
    const auto tool = settings::resolve_active_bin();
    std::error_code missing;
    if (!tool || !std::filesystem::exists(*tool, missing)) return std::nullopt;
    return agent_shell::StartRequest{*tool, std::move(identity), agent_shell::LaunchOptions{}};
  };
  queue.stop_then_start(std::chrono::milliseconds(0), prepare, [done = std::move(done)](agent_shell::Outcome started) {
    if (!started) {
      base::log::warn(log_targets::kApp, "could not restart bridge; user may need to retry from Settings",
                      {{"action", "agent_shell_restart"}, {"outcome", "start_failed"}, {"error", started.error().message()}});
    }
    if (done) done();
  });
}

void start_folder_sync(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return;
  (void)app.manage<sync::SyncManager>(sync::SyncManager::for_app(app, (*state)->store));
  auto manager = app.state<sync::SyncManager>();
  if (!manager) return;
  (*manager)->resume_enabled();
  // A folder syncs only for the user who added it: sign-ins, sign-outs and account
  // switches stop and start folders to match.
  session::on_account_change(app, [weak = std::weak_ptr<sync::SyncManager>(*manager)] {
    if (auto held = weak.lock()) held->follow_account();
  });
}

void stop_folder_sync(platform::App& app) {
  if (auto manager = app.state<sync::SyncManager>()) (*manager)->stop_all();
}

void on_policy_change(platform::App& app) {
  (void)session::spawn_task(app, [&app] {
    // The tray and the page, which saw the bridge go down, are told it is back.
    if (auto* queue = session::bridge_queue(app)) {
      restart_after_policy_change(*queue, [&app] { session::tool_side::refresh_tray(app); });
    }
  });
}

std::expected<void, platform::Error> run_setup_hook(platform::App& app) { return run_setup_hook_with(app, SetupTimings{}); }

std::expected<void, platform::Error> run_setup_hook_with(platform::App& app, const SetupTimings& timings) {
  install_log::prune_old_logs();
  chat::debuglog::session_start();

  auto watcher = policy::spawn_watcher(policy_folder(), [&app] { on_policy_change(app); }, timings.policy_quiet);
  (void)app.manage<PolicyWatch>(PolicyWatch{std::move(watcher)});

  // A build of another version the package manager installed takes over this launch.
  auto upgrade = app.state<self_upgrade::UpgradeState>();
  self_heal::heal_at_launch(app, upgrade ? (*upgrade)->install : self_heal::this_process());

  (void)session::spawn_task_after(app, timings.boot_complete, [&app] { deeplink::mark_boot_complete(app); });

  if (auto set = app.menu_bar().set(menu_bar()); !set) return std::unexpected(set.error());
  app.menu_bar().on_item([&app](const std::string& id) {
    if (id == "reload") tray::reload_main(app);
  });

  tray::build(app);
  start_folder_sync(app);

  if (auto main = app.window(kMainWindow)) (void)(*main)->evaluate_script(kNativeFeelScript);

  session::maybe_bootstrap_on_startup(app);
  // Managed, so the sign-out can signal it and the exit request can join it while the
  // engine its events go through is still there.
  (void)app.manage<chat::SyncWsHandle>(chat::spawn_sync_ws(app, timings.sync_ws));
  session::tool_side::start_agent_shell_later(app, timings.autostart, session::tool_side::Autostart::at_launch);
  deeplink::listen_for_deep_links(app);
  return {};
}

}  // namespace app
