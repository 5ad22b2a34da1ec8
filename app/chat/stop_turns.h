// Ending the running chat turns when the application quits, the way the stop command's
// local half ends one: the turn is marked stopped (its reply is stored as incomplete)
// and its tool's process group is signalled; a turn that registers later is stopped as
// its tool starts. The wait for the turns to end is bounded.
#pragma once

#include <chrono>

#include "app/app_state.h"
#include "app/commands/async_runtime.h"

namespace app::chat {

struct TurnEndTimings {
  std::chrono::milliseconds after_term{2000};  // the tools wind down after SIGTERM
  std::chrono::milliseconds after_kill{1000};  // the streams drain, the replies are stored
};

// Marks every running turn stopped and sends its tool `signal`; from now on a new turn
// is stopped as it registers.
void stop_all_turns(AppState& state, int signal);

// SIGTERM to every turn, SIGKILL to those still running after `after_term`, then waits up
// to `after_kill` more. True when every long-lived task of `runtime` (the turns) ended.
bool end_turns_for_exit(AppState& state, commands::AsyncRuntime& runtime, const TurnEndTimings& timings = {});

}  // namespace app::chat
