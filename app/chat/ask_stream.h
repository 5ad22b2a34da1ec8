// The chat's live view of a streaming ask: every piece of the tool's output is cut into
// events (sse_parser.h), each of which becomes a page event, a debug-log record and a
// log line, while the reply text and its rich content are collected for the turn.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/chat/debug_log.h"
#include "app/chat/rich_accumulator.h"
#include "app/chat/sse_parser.h"
#include "app/tool/cli_error.h"
#include "platform/platform.h"

namespace app::chat {

// Sends one page event to every window; a failure is the emitter's to ignore.
using Emit = std::function<void(std::string_view event, platform::Json payload)>;
Emit emit_to_all(platform::App& app);

// One turn's state, owned by the turn and handed to ask_stream with every piece.
struct StreamContext {
  Emit emit;
  debuglog::DebugLog* debug_log = &debuglog::DebugLog::process();
  std::string conversation_id;
  std::string message_id;  // the agent reply's
  std::string reply_text;
  SseParser parser;  // replaced by a fresh one before the turn's retry, nothing else is
  std::optional<StreamPhase> phase;
  std::shared_ptr<RichAccumulator> rich = std::make_shared<RichAccumulator>();
};

// Handles one piece of output (valid UTF-8, no character split); never fails.
void ask_stream(StreamContext& context, std::string_view piece);

// Classifiers of a failed run by its display text: a connection that never came up
// (worth one retry), and a time limit (the partial reply is kept as incomplete).
bool is_connect_error(const tool::CliError& error);
bool is_timeout(const tool::CliError& error);

}  // namespace app::chat
