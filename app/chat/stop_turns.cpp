/*
 * Stops the running chat turns in two rounds, SIGTERM first and SIGKILL for what is left, each
 * time flagging and signalling a copy of the run table's handles before waiting on the runtime.
 */
#include "app/chat/stop_turns.h"

#include <signal.h>

#include <memory>
#include <vector>

#include "app/chat/ask_run_handle.h"
#include "app/log_targets.h"
#include "base/log.h"

namespace app::chat {


void stop_all_turns(AppState& state, int signal) {
  std::vector<std::shared_ptr<AskRunHandle>> handles;
  {
    std::lock_guard lock(state.runs_mutex);
    // Set under the same lock as the copy, so a registration under that lock falls before both or
    // after both.
    state.quitting = true;
    for (const auto& [conversation_id, handle] : state.runs) handles.push_back(handle);
  }
  // Signalled outside the table's lock, as the stop command does.
  for (const auto& handle : handles) {
    // The flag goes first, so it is already set when the signalled tool ends.
    handle->stop_requested.store(true);
    (void)handle->terminate(signal);
  }
}

bool end_turns_for_exit(AppState& state, commands::AsyncRuntime& runtime, const TurnEndTimings& timings) {
  stop_all_turns(state, SIGTERM);
  if (runtime.wait_for_long_lived(timings.after_term)) return true;
  base::log::warn(log_targets::kChatTurn, "chat turns outlived SIGTERM at exit; killing their tools",
                  {{"action", "chat_stop_on_exit"}, {"outcome", "kill"}});
  stop_all_turns(state, SIGKILL);
  if (runtime.wait_for_long_lived(timings.after_kill)) return true;
  base::log::error(log_targets::kChatTurn, "chat turns still running at exit", {{"action", "chat_stop_on_exit"}, {"outcome", "timeout"}});
  return false;
}

}  // namespace app::chat
