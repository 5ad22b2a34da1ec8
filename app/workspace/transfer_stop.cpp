/*
 * Connects transfers to the exit through one stop source in the application state; a raised stop
 * cannot be taken back.
 */
#include "app/workspace/transfer_stop.h"

#include "app/app_state.h"

namespace app::workspace {

std::stop_token transfer_stop(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return {};
  return (*state)->transfers.get_token();
}

void stop_transfers(platform::App& app) {
  if (auto state = app.state<AppState>()) (*state)->transfers.request_stop();
}

}  // namespace app::workspace
