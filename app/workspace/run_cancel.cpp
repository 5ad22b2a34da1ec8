/*
 * Stops a chat turn in two steps: first the local process registered for the conversation, then
 * the run in the user's container. `chat_stop` drives both, and the remote cancel is sent whether
 * or not a local process was found. The two halves share only the conversation id, which is the
 * key in `runs` for the first and the `thread_id` of the query for the second.
 */
#include "app/workspace/run_cancel.h"

#include <thread>

#include "app/chat/ask_run_handle.h"
#include "app/log_targets.h"
#include "app/session/blocking_work.h"
#include "app/session/call_with_refresh.h"
#include "app/workspace/workspace_http.h"
#include "base/log.h"
#include "base/percent.h"

namespace app::workspace {

namespace {
constexpr std::chrono::seconds kCancelLimit{30};

}  // namespace

bool stop_local_run(AppState& state, const std::string& conversation_id, const StopTimings& timings) {
  std::shared_ptr<chat::AskRunHandle> handle;
  {
    std::lock_guard lock(state.runs_mutex);
    // The shared pointer is copied so the handle outlives its map entry and the lock is released
    // before the wait below; other users of `runs` are not held up for it.
    if (auto found = state.runs.find(conversation_id); found != state.runs.end()) handle = found->second;
  }
  if (!handle) return false;
  handle->stop_requested.store(true);
  const auto deadline = std::chrono::steady_clock::now() + timings.wait_for_process;
  // `terminate` is tried before the clock is looked at, so even a zero wait gets one attempt. With
  // the defaults of 2000 ms and 100 ms that is about 21 attempts, and the wait can overrun the
  // deadline by about one poll.
  while (true) {
    if (handle->terminate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(timings.poll);
  }
}

std::expected<CancelRunResponse, identity::ChatHttpError> cancel_run(const std::string& access_token,
                                                                     const std::string& container_id,
                                                                     const std::string& path) {
  auto reply = WorkspaceHttp(access_token, container_id).post_with_timeout(path, nlohmann::json::object(), kCancelLimit);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply_as<CancelRunResponse>(*reply);
}

std::expected<ChatStopResult, identity::ChatHttpError> chat_stop(commands::Context context, std::string id,
                                                                 std::shared_ptr<AppState> state) {
  // The local half polls the run's end: blocking work, off the service call's thread.
  bool killed_local = false;
  session::run_blocking_work(context.app, [&] { killed_local = stop_local_run(*state, id); });
  base::log::info(log_targets::kWorkspaceRunCancel, "local half done", {{"action", "chat_stop"}, {"killed_local", killed_local}});

  // The local half is already done, so an error from here on does not undo it. The caller then
  // gets no `killed_local`; only the log event above records it.
  auto container_id = read_container_id(context.app);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  const std::string path = "/chat/runs/cancel?" + base::percent::build_query({{"thread_id", id}});
  auto reply = session::call_with_refresh(context.app, [&](const session::AppSession& session) {
    return cancel_run(session.access_token, *container_id, path);
  });
  if (!reply) return std::unexpected(std::move(reply.error()));
  const std::string message = reply->message.value_or("");
  base::log::info(log_targets::kWorkspaceRunCancel, "backend half done",
                  {{"action", "chat_stop"}, {"success", reply->success}, {"message", message}});
  return ChatStopResult{reply->success, message, killed_local};
}

}  // namespace app::workspace
