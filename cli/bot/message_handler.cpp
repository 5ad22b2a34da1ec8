/*
 * Turns one room message into a Decision: whether the bot answers, why, and the text to post. The
 * built-in gate with its prompt template and the external handler script both run a backend and
 * hand its output to the same last step, which trims it, looks for the silent marker and cuts it
 * to the cap. A failed backend is reported inside the Decision, with should_reply still true, so
 * callers must look at error as well. No state is kept between messages.
 */
#include "cli/bot/message_handler.h"

#include <array>

#include <nlohmann/json.hpp>

#include "cli/bot/backend_invoke.h"
#include "cli/bot/backend_process.h"

namespace tool::bot {

namespace {

bool is_trailing_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The reply cut to the cap on a character boundary, ending in "…".
std::string capped(std::string_view text) {
  if (text.size() <= kReplyCap) return std::string(text);
  // The ellipsis takes 3 bytes in UTF-8, so the text may keep 3797. Backing up while the first
  // dropped byte is a continuation byte (10xxxxxx) avoids splitting a character: with a 3-byte one
  // starting at 3796, the cut moves from 3797 to 3796.
  std::size_t cut = kReplyCap - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

// Steps after the backend: trim, the silent marker, the cap.
void take_output(Decision& decision, std::expected<std::string, std::string> output) {
  if (!output) {
    decision.error = std::move(output.error());
    return;
  }
  decision.raw_output = std::move(*output);
  std::string_view text = decision.raw_output;
  while (!text.empty() && is_trailing_blank(text.back())) text.remove_suffix(1);
  // Only the start is compared, so "[SILENT] nothing to add" is silent as well. reply stays empty
  // then, which is what keeps tick_room from posting.
  if (text.empty() || text.starts_with(kSilentMarker)) {
    decision.silent = true;
    return;
  }
  decision.reply = capped(text);
}

Decision process_builtin(const CallContext& context, const Config& config, const Message& message,
                         const BotIdentity& identity) {
  const std::string self = identity.user_id.empty() ? config.my_name : identity.user_id;
  // The fallback keeps the mention from being empty; an empty text would be found in every message
  // and open the gate to all of them.
  const std::string mention = identity.mention_key.empty() ? "@" + config.my_name : identity.mention_key;
  Decision decision;
  // The self and system checks come before always_reply, or a bot set to answer everything could
  // go on answering its own posts.
  if (message.sender_user_id == self) {
    decision.reason = "sender is self";
    return decision;
  }
  if (message.via == "system") {
    decision.reason = "system message";
    return decision;
  }
  if (config.always_reply) {
    decision.reason = "always_reply=true";
  } else if (message.content.find(mention) != std::string::npos) {
    decision.reason = "mention " + mention;
  } else {
    decision.reason = "no mention (" + mention + ") and always_reply=false";
    return decision;
  }
  decision.should_reply = true;
  decision.prompt =
      render_prompt(config.prompt, identity.user_name.empty() ? config.my_name : identity.user_name, message);
  take_output(decision, invoke_backend(context.within(kBackendLimit), config, decision.prompt));
  return decision;
}

Decision process_handler(const CallContext& context, const Config& config, const Session& session,
                         const Message& message) {
  // There is no gate on this path: the script also gets system notices and the bot's own posts,
  // which it can tell by comparing sender_user_id with KRCHAT_USER_ID.
  Decision decision{.should_reply = true, .reason = "delegated to handler " + config.handler_path};
  const BackendProgram run{.program = config.handler_path,
                           .env = {{"KRCHAT_ROOM_ID", message.room_id},
                                   {"KRCHAT_USER_ID", session.bot_user_id},
                                   {"KRCHAT_SESSION_ID", session.session_id},
                                   {"KRCHAT_HANDLER_LOG_DIR", session.log_dir}},
                           .stdin_text = message_json(message)};
  take_output(decision, run_backend_program(context.within(kBackendLimit), run));
  return decision;
}

}  // namespace

std::string render_prompt(std::string_view template_text, std::string_view bot_name, const Message& message) {
  const std::string seq = std::to_string(message.seq);
  const std::array<std::pair<std::string_view, std::string_view>, 6> placeholders = {{{"{my_name}", bot_name},
                                                                                      {"{sender}", message.sender_user_id},
                                                                                      {"{via}", message.via},
                                                                                      {"{content}", message.content},
                                                                                      {"{room_id}", message.room_id},
                                                                                      {"{seq}", seq}}};
  std::string out;
  std::size_t at = 0;
  while (at < template_text.size()) {
    const auto open = template_text.find('{', at);
    if (open == std::string_view::npos) break;
    out.append(template_text.substr(at, open - at));
    at = open;
    bool replaced = false;
    for (const auto& [name, value] : placeholders) {
      if (template_text.substr(open).starts_with(name)) {
        // The value goes straight to the output and the scan resumes behind the placeholder, so a
        // message whose content is "{room_id}" appears as written and is not expanded.
        out.append(value);
        at = open + name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // An unknown brace is copied and passed by one byte, which keeps the loop moving and still
      // finds a placeholder right behind it: "{{seq}" with seq 7 gives "{7".
      out += '{';
      ++at;
    }
  }
  out.append(template_text.substr(std::min(at, template_text.size())));
  return out;
}

std::string message_json(const Message& message) {
  nlohmann::ordered_json json{{"room_id", message.room_id},
                              {"seq", message.seq},
                              {"sender_user_id", message.sender_user_id}};
  if (!message.sender_user_name.empty()) json["sender_user_name"] = message.sender_user_name;
  json["via"] = message.via;
  if (!message.type.empty()) json["type"] = message.type;
  json["content"] = message.content;
  if (message.reply_to_seq) json["reply_to_seq"] = *message.reply_to_seq;
  if (message.reply_chain_depth != 0) json["reply_chain_depth"] = message.reply_chain_depth;
  if (message.created_at != 0) json["created_at"] = message.created_at;
  // With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler would
  // throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Decision process_with_identity(const CallContext& context, const Config& config, const Session& session,
                               const Message& message, const BotIdentity& identity) {
  if (config.backend == "handler") return process_handler(context, config, session, message);
  return process_builtin(context, config, message, identity);
}

Decision process(const CallContext& context, const Config& config, const Message& message) {
  return process_with_identity(context, config, {}, message, {});
}

std::expected<std::string, std::string> invoke_raw(const CallContext& context, const Config& config,
                                                   std::string_view prompt) {
  return invoke_backend(context.within(kBackendLimit), config, prompt);
}

}  // namespace tool::bot
