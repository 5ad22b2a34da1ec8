// One chat turn, from the page's send to the stored reply: the conversation row (after
// the remote thread for a new titled conversation), the user message and an empty
// streaming reply, the prepared images, the tool's streaming ask with one retry when it
// could not connect before any reply text, and the reply stored as complete, incomplete
// or failed, announced with "chat:done" or "chat:interrupted".
//
// Long-lived: runs on a thread of its own for as long as the tool runs; quitting stops it
// (stop_turns.h).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/app_state.h"
#include "app/chat/chat_send_args.h"
#include "app/chat/debug_log.h"
#include "app/chat/remote_thread.h"
#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"
#include "platform/platform.h"

namespace app::chat {

// What a turn reaches outside the application state; tests replace pieces.
struct TurnServices {
  std::function<std::optional<std::filesystem::path>()> tool_path;  // resolve_active_bin when empty
  std::function<std::optional<std::filesystem::path>()> data_dir;   // the application's when empty
  CreateRemoteThread create_remote_thread = chat::create_remote_thread;
  debuglog::DebugLog* debug_log = &debuglog::DebugLog::process();
};

// Answers the result record once the tool has run, whatever became of the reply; the
// errors are not_installed (no tool path) and parse (store failures, remote thread).
std::expected<ChatSendResult, tool::CliError> run_chat_turn(platform::App& app, AppState& state, ChatSendArgs args,
                                                           const TurnServices& services = {});

// The command.
std::expected<ChatSendResult, tool::CliError> chat_send(commands::Context context, ChatSendArgs args,
                                                       std::shared_ptr<AppState> state);

}  // namespace app::chat
