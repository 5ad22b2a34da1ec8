/*
 * Runs one message, built from flags and words, through bot::process and prints the outcome in
 * titled sections. The agent id is resolved and its config loaded and validated before the message
 * is built. The run ends early when the decision is not to reply or carries an error. With --post,
 * a non-empty reply is handed on to debug_post, which needs a room that load_room can load.
 */
#include <fmt/format.h>

#include "cli/bot/agent_config.h"
#include "cli/bot/chatroom_client.h"
#include "cli/bot/message_handler.h"
#include "cli/bot/resolve_agent.h"
#include "cli/bot/room_state.h"
#include "cli/cmd/commands.h"
#include "base/trim.h"

namespace tool::cmd {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kRuleWidth = 65;

// The line is measured in columns, not bytes, because each dash takes three bytes in UTF-8. The
// lead counts 3 and the closing space 1, so the title "input" uses 3 + 5 + 1 = 9 and gets 56 more
// dashes to reach 65. The title is counted in bytes, so the sum holds for ASCII titles.
void rule(std::string_view title) {
  std::string line = "── " + std::string(title) + " ";
  const std::size_t used = 3 + title.size() + 1;
  for (std::size_t i = used; i < kRuleWidth; ++i) line += "─";
  fmt::print("{}\n", line);
}

// Cuts at each newline and puts two spaces before every piece, so "a\nb" becomes "  a\n  b". When
// no newline is left, substr with npos takes the whole rest and the loop ends.
std::string indent(std::string_view text) {
  if (text.empty()) return "  (empty)";
  std::string out;
  while (true) {
    const auto end = text.find('\n');
    out += "  ";
    out += text.substr(0, end);
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

// The room must load before anything is sent, since the server address, room id and member token
// come from it and not from flags. --seq goes along with the reply; the seq printed is the one
// post_message returned.
Result debug_post(const std::string& agent_id, const Invocation& invocation, const std::string& reply) {
  auto room = bot::load_room(agent_id, invocation.text("room"));
  if (!room) return command_failure("--post requires a real joined room: " + room.error().message);
  const bot::Client client(room->server, {}, 15s);
  auto posted = client.post_message(room->room_id, room->member_token, reply, invocation.integer("seq"));
  if (!posted) return command_failure(std::move(posted.error().message));
  fmt::print("  ✓ posted as seq={}\n", *posted);
  return {};
}

Result run_debug(const Invocation& invocation) {
  auto id = bot::resolve_agent(invocation.text("agent"));
  if (!id) return command_failure(std::move(id.error()));
  auto agent = bot::load_config(*id);
  if (!agent) return command_failure(agent.error().message);
  if (auto valid = bot::validate(*agent); !valid) return command_failure(std::move(valid.error()));
  std::string content;
  for (const auto& word : invocation.args()) content += (content.empty() ? "" : " ") + word;

  rule("input");
  fmt::print("agent:   {}  (my_name={}, backend={}, always_reply={})\n", *id, agent->my_name, agent->backend,
             agent->always_reply);
  fmt::print("room:    {}\n", invocation.text("room"));
  fmt::print("sender:  {} (via {})\n", invocation.text("sender"), invocation.text("via"));
  fmt::print("content: {}\n", content);
  const bot::Message message{.room_id = invocation.text("room"),
                             .seq = invocation.integer("seq"),
                             .sender_user_id = invocation.text("sender"),
                             .via = invocation.text("via"),
                             .content = content};
  const bot::Decision decision = bot::process(bot::CallContext{}.within(130s), *agent, message);

  rule("decision");
  fmt::print("reply?   {}  ({})\n", decision.should_reply, decision.reason);
  // Declining to reply is a valid outcome of a dry run, so it returns success and the prompt and
  // backend sections are left out.
  if (!decision.should_reply) {
    fmt::print("stopped before backend invocation.\n");
    return {};
  }
  fmt::print("\n");
  rule("prompt");
  fmt::print("{}\n\n", indent(decision.prompt));
  rule("backend output");
  // Flushed so that the sections printed so far come out ahead of the error text, which goes to
  // the unbuffered stderr.
  std::fflush(stdout);
  if (decision.error) {
    fmt::print(stderr, "ERROR: {}\n", *decision.error);
    return command_failure(*decision.error);
  }
  fmt::print("{}\n\n", indent(base::trim(decision.raw_output)));
  rule("result");
  if (decision.silent) {
    fmt::print("silent: backend emitted [SILENT] or empty; nothing would be posted.\n");
  } else if (!decision.reply.empty()) {
    fmt::print("final text ({} bytes):\n{}\n", decision.reply.size(), indent(decision.reply));
  } else {
    fmt::print("nothing to post.\n");
  }
  if (invocation.toggle("post") && !decision.reply.empty()) return debug_post(*id, invocation, decision.reply);
  return {};
}

}  // namespace

Command debug_command() {
  return Command{
      .name = "debug",
      .args_usage = "<content...>",
      .short_help = "Dry-run the handler pipeline for one message (no server post).",
      .long_help =
          "Dry-run the handler pipeline for one message (no server post).\n\n"
          "Feeds a synthetic message through gating, prompt rendering and the backend and prints\n"
          "each step. Nothing is posted unless --post is given. Useful for testing a prompt\n"
          "change, checking a backend's wiring, or understanding a silent decision.",
      .flags = {text_flag("agent", "which agent's config to use (auto-detect if only one)"),
                text_flag("sender", "synthetic sender_user_id", "debug-user"),
                text_flag("via", "synthetic via (web|agent|system)", "web"),
                text_flag("room", "synthetic room id (or a real joined room with --post)", "rm_debug"),
                integer_flag("seq", "synthetic seq number", 0),
                toggle_flag("post", "actually post the reply to the room (requires a real joined room)")},
      .args = ArgRule::at_least(1),
      .run = run_debug,
  };
}

}  // namespace tool::cmd
