/*
 * Brings up the agent shell daemon and keeps it connected. run_daemon loads the login bundle,
 * builds the policies, the confinement, the tool-server proxy and up to two helper threads, then
 * lends the shared objects by reference to serve_once, which it calls again after each lost
 * connection. Declaration order carries the shutdown: locals are destroyed in reverse, so each
 * helper thread is joined before the objects it uses go away. One stop token ends it all, reaching
 * the waits through sleep_for and the helper threads through stop callbacks.
 */
#include "cli/bridge/run_loop.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/go_format.h"
#include "cli/bridge/file_policy_follower.h"
#include "cli/bridge/gateway_url.h"
#include "cli/bridge/tasks.h"
#include "cli/bridge/tool_server_places.h"
#include "cli/config/paths.h"
#include "cli/identity/identity_file.h"
#include "cli/mcp/proxy.h"
#include "cli/mcp/server_list.h"
#include "cli/runtime/daemon.h"
#include "cli/shell/control_socket.h"
#include "cli/shell/daemon_log.h"
#include "cli/shell/exec_gate/exec_policy.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::bridge {

namespace {

// Does not report failure to the caller: yolo gives the off state, and an unknown path of the own
// executable gives the unavailable state with its reason, so the daemon starts either way. That
// path is needed because this same binary is handed over as the launcher.
std::unique_ptr<shell::Confinement> make_confinement(const RunOptions& options, const shell::FilePolicy& files) {
  if (options.yolo) return shell::Confinement::off();
  auto binary = runtime::own_executable();
  if (!binary) return shell::Confinement::unavailable("cannot confine commands: " + binary.error().message);
  const auto manifest = files.manifest();
  auto ground = shell::ground_for_this_user(files.protected_paths(), config::home_dir_text());
  const char* path = std::getenv("PATH");
  // getenv gives null when PATH is unset, and a string must not be built from null, so an empty
  // search path is passed instead.
  ground.git = shell::find_git_programs(path == nullptr ? "" : path, binary->native());
  if (options.bounds) ground.bounds = *options.bounds;
  return shell::Confinement::start(
      {.bwrap = options.bwrap, .launcher = binary->native(), .ground = std::move(ground),
       .transfer_dir = manifest.transfer_dir},
      manifest.write_allow);
}

}  // namespace

bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing notifies `wake` and the predicate stays false, so the wait ends only on the timeout or
  // on `stop`, and wait_for returns false in both cases. The stop token then decides the result; a
  // stop that fires just as the time runs out also gives false.
  return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

std::expected<void, std::string> run_daemon(std::stop_token stop, const RunOptions& options) {
  auto bundle = identity::load_identity(config::identity_file());
  if (!bundle) {
    return std::unexpected("no CLI bundle found — run `kestrelon login <bundle>` first: " + bundle.error().message);
  }
  if (bundle->expired()) return std::unexpected("CLI bundle expired — ask your agent for a fresh one");

  shell::ExecPolicy exec_policy(config::exec_policy_file());
  shell::FilePolicy file_policy(config::file_policy_file(),
                                shell::FileGateSetup{options.transfer_dir, options.yolo,
                                                     shell::ProtectedPaths::for_this_user()});
  if (options.yolo) {
    shell::log_message(
        "agent-shell: ⚠ YOLO — file transfer to/from ANY path is allowed (built-in protected paths like ~/.ssh "
        "still refused)");
    shell::log_message("agent-shell: ⚠ YOLO — tool servers run as listed, also from folders the agent can write");
  }
  if (options.update_hook) options.update_hook();
  // Made after the update hook, which may replace the process; it goes after the tasks
  // below, which run in it.
  const auto confinement = make_confinement(options, file_policy);

  std::jthread policy_follower;
  // In the other states there is no namespace to renew. The jthread then stays empty, and
  // request_stop on it does nothing.
  if (confinement->state() == shell::Confinement::State::confined) {
    policy_follower = std::jthread([&file_policy, &confinement](std::stop_token follow_stop) {
      follow_file_policy(follow_stop, config::file_policy_file(), file_policy, *confinement);
    });
  }
  // A jthread has its own stop source, unconnected to the caller's token, so the stop is passed on
  // here. If `stop` has already fired, the callback runs during this construction.
  std::stop_callback stop_following(stop, [&policy_follower] { policy_follower.request_stop(); });

  mcp::ServerList servers(config::mcp_servers_file());
  mcp::Proxy proxy(servers, tool_server_off_limits(file_policy, runtime::own_executable(), options.yolo));
  proxy.start_all(stop);
  // Declared before `control`, so on the way out the control thread is joined first and only then
  // are the tool servers stopped.
  struct StopServers {
    mcp::Proxy& proxy;
    ~StopServers() { proxy.stop_all(); }
  } stop_servers{proxy};

  std::jthread control;
  if (const auto socket_path = shell::control_socket_path()) {
    control = std::jthread([&proxy, path = *socket_path](std::stop_token control_stop) {
      shell::serve_control_socket(control_stop, proxy, path);
    });
  }
  std::stop_callback stop_control(stop, [&control] { control.request_stop(); });

  const auto home = config::home_dir();
  Tasks tasks;
  const Daemon daemon{.url = websocket_url(bundle->domain),
                      .bearer = bundle->vkr_key,
                      .version = options.version,
                      .capabilities = bundle->granted_capabilities(),
                      .exec_policy = exec_policy,
                      .file_policy = file_policy,
                      .confinement = *confinement,
                      .proxy = proxy,
                      .tasks = tasks,
                      .heartbeat = options.heartbeat,
                      .exec = options.exec,
                      .home = home ? home->string() : std::string()};
  shell::logf("agent-shell: connecting to {}", bundle->domain);

  Backoff backoff(options.backoff);
  auto last_update = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    if (options.update_hook && std::chrono::steady_clock::now() - last_update >= options.update_period) {
      // Stamped before the call, so the time the hook takes counts towards the next period. The
      // check runs only between connections, so a long connection delays a due update until it
      // ends.
      last_update = std::chrono::steady_clock::now();
      options.update_hook();
    }
    const auto end = serve_once(stop, daemon);
    // On a stop the end carries no error text, so leave before a reconnect is logged.
    if (stop.stop_requested()) break;
    const auto wait = backoff.next();
    shell::logf("agent-shell: connection ended ({}); reconnecting in {}", end.error,
                base::go::duration(wait));
    if (!sleep_for(stop, wait)) break;
  }
  // Running tasks see the stop (exec kills its group); wait for them before the
  // policies and the proxy they use go away.
  tasks.join_all();
  return {};
}

}  // namespace tool::bridge
