// The room bot's brain: for one room message, the gate (does the bot answer?), the
// prompt template, the agent's backend, and the reply the caller may post. It never
// talks to the chat-room service itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/bot/agent_config.h"
#include "cli/bot/call_context.h"

namespace tool::bot {

inline constexpr std::string_view kSilentMarker = "[SILENT]";
inline constexpr std::size_t kReplyCap = 3800;
inline constexpr std::chrono::seconds kBackendLimit{120};

struct Message {
  std::string room_id;
  std::int64_t seq = 0;
  std::string sender_user_id;
  std::string sender_user_name;
  std::string via;  // "system" marks a service notice
  std::string type;
  std::string content;
  std::optional<std::int64_t> reply_to_seq;
  std::int64_t reply_chain_depth = 0;
  std::int64_t created_at = 0;
};

// How the bot is known in the room; empty texts fall back to the config's my_name.
struct BotIdentity {
  std::string user_id;
  std::string user_name;
  std::string mention_key;
};

// What the handler-script backend is told about the daemon running it.
struct Session {
  std::string bot_user_id;
  std::string session_id;
  std::string log_dir;
};

struct Decision {
  bool should_reply = false;
  std::string reason;
  std::string prompt;
  bool silent = false;
  std::string raw_output;
  std::string reply;  // empty: nothing to post
  std::optional<std::string> error;  // the backend failed
};

Decision process_with_identity(const CallContext& context, const Config& config, const Session& session,
                               const Message& message, const BotIdentity& identity);
Decision process(const CallContext& context, const Config& config, const Message& message);

// The backend on the prompt as it stands: no gate, template, trimming or cap.
std::expected<std::string, std::string> invoke_raw(const CallContext& context, const Config& config,
                                                   std::string_view prompt);

// Pieces of the pipeline, for the callers that show them.
std::string render_prompt(std::string_view template_text, std::string_view bot_name, const Message& message);
// The message as the handler script reads it: compact JSON, empty optional keys left out.
std::string message_json(const Message& message);

}  // namespace tool::bot
