/*
 * Carries the shell panel's start, restart and stop to the application's bridge queue, and reads
 * the daemon's status directly. A start or restart first gathers its request, then looks up the
 * queue; if either is missing, the error is answered at once and nothing is queued. Past that
 * point the answer travels inside the callback given to the queue. Status takes no turn in the
 * queue, so it can show a daemon halfway through a queued operation.
 */
#include "app/agent_shell/agent_shell_commands.h"

#include "app/session/session_services.h"
#include "app/session/tool_side.h"
#include "app/settings/active_binary.h"
#include "base/time.h"

namespace app::agent_shell {
namespace {

// Counted from the end of the wait for the old daemon to go, not from the signal.
constexpr std::chrono::milliseconds kRestartPause{400};

// The page is answered once the tray (and with it the page's "shell:status") is told.
Done answer_after_refresh(platform::App& app, Answer answer) {
  // Holds app by reference, so app must outlive the queued operation.
  return [&app, answer = std::move(answer)](Outcome outcome) {
    session::tool_side::refresh_tray(app);
    answer.send(std::move(outcome));
  };
}

std::optional<StartRequest> request_for(LaunchOptions options) {
  const auto tool = settings::resolve_active_bin();
  if (!tool) return std::nullopt;
  return StartRequest{*tool, identity::read_identity(base::time::now_s()), options};
}

std::expected<BridgeQueue*, tool::CliError> queue_of(platform::App& app) {
  if (auto* queue = session::bridge_queue(app)) return queue;
  return std::unexpected(tool::CliError::spawn("the application has no task runtime to start the bridge on"));
}

}  // namespace

void agent_shell_start(commands::Context context, bool foreground, bool yolo, Answer answer) {
  auto request = request_for(LaunchOptions{foreground, yolo});
  if (!request) return answer.send(std::unexpected(tool::CliError::not_installed()));
  auto queue = queue_of(context.app);
  if (!queue) return answer.send(std::unexpected(std::move(queue.error())));
  (*queue)->start(std::move(*request), answer_after_refresh(context.app, std::move(answer)));
}

void agent_shell_restart(commands::Context context, bool foreground, bool yolo, Answer answer) {
  // Built before the stop is queued, so a missing tool leaves the running daemon alone. The
  // identity is also the one read here, not one read after the pause.
  auto request = request_for(LaunchOptions{foreground, yolo});
  if (!request) return answer.send(std::unexpected(tool::CliError::not_installed()));
  auto queue = queue_of(context.app);
  if (!queue) return answer.send(std::unexpected(std::move(queue.error())));
  (*queue)->stop_then_start(kRestartPause, [request = std::move(*request)]() mutable { return std::move(request); },
                            answer_after_refresh(context.app, std::move(answer)));
}

void agent_shell_stop(commands::Context context, Answer answer) {
  auto queue = queue_of(context.app);
  if (!queue) return answer.send(std::unexpected(std::move(queue.error())));
  (*queue)->stop(answer_after_refresh(context.app, std::move(answer)));
}

AgentShellStatus agent_shell_status() { return status_with(identity::read_identity(base::time::now_s())); }

}  // namespace app::agent_shell
