// Stopping a chat turn in both places it runs: the local tool process first (the turn's
// run handle is marked stopped and its process sent SIGTERM), then the cloud agent's run
// in the user's container.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::workspace {

struct CancelRunResponse {
  bool success = false;
  std::optional<std::string> message;
};
constexpr auto json_record(base::json::For<CancelRunResponse>) {
  using base::json::field;
  return base::json::record<CancelRunResponse>("CancelRunResponse", field<&CancelRunResponse::success>("success"),
                                               field<&CancelRunResponse::message>("message"));
}

struct ChatStopResult {
  bool success = false;
  std::string message;
  bool killed_local = false;
  bool operator==(const ChatStopResult&) const = default;
};
constexpr auto json_record(base::json::For<ChatStopResult>) {
  using base::json::field;
  return base::json::record<ChatStopResult>("ChatStopResult", field<&ChatStopResult::success>("success"),
                                            field<&ChatStopResult::message>("message"),
                                            field<&ChatStopResult::killed_local>("killed_local"));
}

struct StopTimings {
  std::chrono::milliseconds wait_for_process{2000};  // a turn that has not started its tool yet
  std::chrono::milliseconds poll{100};
};

// The local half: true when a termination signal went to the turn's tool process.
bool stop_local_run(AppState& state, const std::string& conversation_id, const StopTimings& timings = {});

// POST {} to the path through the container-routed client, 30 s limit; one attempt.
std::expected<CancelRunResponse, identity::ChatHttpError> cancel_run(const std::string& access_token,
                                                                     const std::string& container_id,
                                                                     const std::string& path);

// The command: the local half, then the remote cancel (whose error is the answer).
std::expected<ChatStopResult, identity::ChatHttpError> chat_stop(commands::Context context, std::string id,
                                                                 std::shared_ptr<AppState> state);

}  // namespace app::workspace
