/*
 * Joins, leaves, lists and posts to chat rooms, with a RoomState saved per agent and room as the
 * link between the commands. Join turns an invite into a membership and writes that state. Leave
 * and send first find the local agent that holds the room, then use the server and member token
 * saved with it, so neither needs a server flag. List reads local state alone. Text from the
 * service is checked or escaped before it is stored or shown as a name.
 */
#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "base/go_format.h"
#include "base/time.h"
#include "cli/bot/agent_config.h"
#include "cli/bot/chatroom_client.h"
#include "cli/bot/resolve_agent.h"
#include "cli/bot/room_state.h"
#include "cli/cmd/agent_status.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/text_table.h"
#include "cli/config/paths.h"
#include "cli/config/public_server.h"

namespace tool::cmd {

namespace {

using namespace std::chrono_literals;

// Join gives its client the longer limit, and the follow-up me() call shares it; leave and send
// use the shorter one.
constexpr auto kJoinLimit = 30s;
constexpr auto kShortLimit = 15s;

std::string local_time(std::int64_t unix_seconds) {
  return base::time::format_local(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix_seconds)));
}

std::string local_date(std::int64_t unix_seconds) {
  const std::time_t seconds = static_cast<std::time_t>(unix_seconds);
  // Uses the machine's time zone, so the date can differ by a day from the UTC date of the same
  // instant.
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // A date such as 2031-04-09 needs ten characters and a terminator, which fits in sixteen.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Names from the service are printed and stored; a control character in one is refused.
bool printable(std::string_view text) {
  // The unsigned parameter matters: where char is signed, bytes from 0x80 up would be negative,
  // fall below 0x20 and make every non-ASCII name unprintable. As written, the two bytes of "é"
  // (0xC3 0xA9) pass, while a newline or an escape does not.
  return std::ranges::none_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Shown as it stands unless it holds control characters, which are escaped.
std::string shown(std::string_view text) { return printable(text) ? std::string(text) : base::go::quote(text); }

// Formats ids for an error message: a and b give [a b], and an empty list gives [].
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return "[" + out + "]";
}

// Picks the local agent that leave or send acts for. A named agent must hold state for the room;
// with no name, all local agents are searched and exactly one must hold it. Zero or several
// matches are errors, so a command never acts for an agent chosen by chance.
std::expected<std::string, CommandError> resolve_agent_in_room(std::string_view room_id, std::string_view agent) {
  // Runs before either load_room call below, so a malformed id is never used to look up saved
  // state.
  if (!bot::is_room_id(room_id)) return command_failure(fmt::format("room id {} is not a valid room id", base::go::quote(room_id)));
  if (!agent.empty()) {
    // The folder name test comes first and short-circuits, so load_room is not tried with a name
    // that cannot be an agent folder.
    if (bot::is_folder_name(agent) && bot::load_room(agent, room_id)) return std::string(agent);
    return command_failure(fmt::format("agent {} isn't in room {}", base::go::quote(agent), base::go::quote(room_id)));
  }
  auto agents = config::list_agents();
  if (!agents) return command_failure(agents.error().message);
  std::vector<std::string> members;
  for (const auto& id : *agents) {
    // A failed load of whatever kind counts as not being in the room, so an agent whose state
    // cannot be read is passed over here.
    if (bot::load_room(id, room_id)) members.push_back(id);
  }
  if (members.size() == 1) return members.front();
  if (members.empty()) return command_failure(fmt::format("no local agent has joined room {}", room_id));
  return command_failure(fmt::format("multiple agents are in {}: {} — pass --agent", room_id, listed(members)));
}

// Resolves the agent, decodes the invite, joins, checks the reply and then saves. Errors up to the
// join leave local state untouched. Once the service has accepted the join, problems with the
// profile or the identity token are only warnings, because the member token is worth keeping.
Result run_room_join(const Invocation& invocation) {
  auto id = bot::resolve_agent(invocation.text("agent"));
  if (!id) return command_failure(std::move(id.error()));
  auto agent = bot::load_config(*id);
  if (!agent) return command_failure(agent.error().message);
  const std::string& server = invocation.text("server");
  const std::string user_id = invocation.text("user-id").empty() ? agent->my_name : invocation.text("user-id");
  const std::string& client_kind = invocation.text("client-kind");

  std::string invite = invocation.args().front();
  // A short code starts with i_ and has no dot. So i_abc is exchanged for the full invite at the
  // server, while i_abc.def is taken as a full invite already and goes straight to decoding.
  if (invite.starts_with("i_") && invite.find('.') == std::string::npos) {
    fmt::print("→ resolving short code {}\n", invite);
    auto resolved = bot::resolve_short_invite(server, invite);
    if (!resolved) return command_failure("resolve short code: " + resolved.error());
    invite = std::move(*resolved);
  }
  // The room id is not typed by the user; it comes out of the invite. It is checked before it is
  // printed, sent or used to name the state file.
  auto claims = bot::peek_invite(invite);
  if (!claims) return command_failure("invite decode: " + claims.error());
  if (!bot::is_room_id(claims->room_id)) {
    return command_failure(fmt::format("invite decode: room id {} is not a valid room id", base::go::quote(claims->room_id)));
  }
  fmt::print("→ joining room {} (invited by {}) as agent={} user_id={} kind={}\n", claims->room_id,
             shown(claims->created_by), *id, shown(user_id), shown(client_kind));

  const bot::Client client(server, {}, kJoinLimit);
  auto joined = client.join({.invite_token = invite,
                             .room_id = claims->room_id,
                             .user_id = user_id,
                             .client_kind = client_kind,
                             .display_name = invocation.text("display-name"),
                             .agent_card_url = invocation.text("agent-card-url")});
  if (!joined) return command_failure(std::move(joined.error().message));
  // An empty room id in the reply is accepted. One that differs is refused, since the state below
  // is saved under the invited room and would otherwise pair that room with another room's token.
  if (!joined->room_id.empty() && joined->room_id != claims->room_id) {
    return command_failure(fmt::format("join reply names room {}, not the invited {}", base::go::quote(joined->room_id),
                            base::go::quote(claims->room_id)));
  }
  // The user id is required, because it is stored and later sent back when leaving. It is refused,
  // not escaped, since an altered id would no longer be the one the service knows.
  if (joined->user_id.empty() || !printable(joined->user_id)) {
    return command_failure(fmt::format("join reply names an unusable user id {}", base::go::quote(joined->user_id)));
  }
  const std::int64_t now = base::time::now_s();
  // The user id is taken from the reply and not from the request, as the service may assign a
  // different one. The sequence starts at 0 for a fresh membership.
  bot::RoomState room{.server = server,
                      .room_id = claims->room_id,
                      .user_id = joined->user_id,
                      .member_token = joined->member_token,
                      .expires_at = joined->expires_at,
                      .last_seq = 0,
                      .poll_interval_sec = 5,
                      .joined_at = now};
  // The variable me is still in scope in the else branch, which runs only when the call succeeded.
  // The name and mention key are stored together or not at all: one unprintable value leaves both
  // unset.
  if (auto me = client.me(room.room_id, room.member_token); !me) {
    fmt::print(stderr, "warning: GET /me failed ({}); daemon will retry on first poll\n", me.error().message);
  } else if (printable(me->user_name) && printable(me->mention_key)) {
    room.user_name = me->user_name;
    room.mention_key = me->mention_key;
  }
  // The membership is saved before the optional identity token, so trouble with the token cannot
  // cost the user the room. Failure here is fatal, because leave and send depend on this file.
  if (auto saved = bot::save_room(*id, room); !saved) return command_failure(saved.error().message);
  if (joined->identity_token && !joined->identity_token->empty()) {
    // A reply that gives a token but no expiry is stored with 0.
    const std::int64_t identity_exp = joined->identity_expires_at.value_or(0);
    const bot::ChatroomIdentity identity{.server = server,
                                         .user_id = joined->user_id,
                                         .token = *joined->identity_token,
                                         .expires_at = identity_exp,
                                         .issued_at = now};
    // The call decides whether this token replaces one the agent already has; its failure is
    // reported and the join still succeeds.
    if (auto kept = bot::save_chatroom_identity_if_better(*id, identity); !kept) {
      fmt::print(stderr, "warning: failed to persist platform identity: {}\n", kept.error().message);
    } else {
      fmt::print("    identity_token saved at {} (expires {})\n", bot::chatroom_identity_file(*id).native(),
                 local_date(identity_exp));
    }
  }
  const auto room_path = config::room_file(*id, room.room_id).native();
  const std::string name = room.user_name.value_or("");
  // The name is mentioned only when it tells the user something new, that is, when it is set and
  // differs from the user id.
  if (!name.empty() && name != joined->user_id) {
    fmt::print("  ✓ joined {} as {} (server-assigned name); state at {}\n", room.room_id, name, room_path);
  } else {
    fmt::print("  ✓ joined {}; state at {}\n", room.room_id, room_path);
  }
  fmt::print("    token expires {}\n    start the daemon with: kestrelon run --agent {}\n", local_time(room.expires_at),
             *id);
  return {};
}

// Tells the server first and deletes the local state second, because the request needs the member
// token kept in that state.
Result run_room_leave(const Invocation& invocation) {
  const std::string& room_id = invocation.args().front();
  auto id = resolve_agent_in_room(room_id, invocation.text("agent"));
  if (!id) return std::unexpected(id.error());
  // The resolver returns just the agent id, so the state is loaded again here for its server, user
  // id and token.
  auto room = bot::load_room(*id, room_id);
  if (!room) return command_failure(room.error().message);
  const bot::Client client(room->server, {}, kShortLimit);
  // A server failure does not stop the command: the local state is deleted anyway, so an
  // unreachable server cannot keep the room on this machine.
  if (auto left = client.leave(room->room_id, room->user_id, room->member_token); !left) {
    fmt::print(stderr, "warning: server DELETE /members failed: {}\n", left.error().message);
  }
  if (auto deleted = bot::delete_room(*id, room_id); !deleted) return command_failure(deleted.error().message);
  fmt::print("  ✓ left {} (agent={})\n", room_id, *id);
  return {};
}

// Prints one table row for each agent and room pair, without contacting a server. Having no agents
// gets its own message; having agents but no rooms prints the header alone.
Result run_room_list(const Invocation&) {
  auto agents = config::list_agents();
  if (!agents) return command_failure(agents.error().message);
  if (agents->empty()) {
    fmt::print("no agents yet.\n");
    return {};
  }
  TextTable table;
  table.add_row({"AGENT", "ROOM", "USER_ID", "LAST_SEQ", "EXP", "SERVER"});
  // Read once, so every remaining lifetime in the table is measured from the same moment.
  const std::int64_t now = base::time::now_s();
  for (const auto& id : *agents) {
    auto rooms = bot::list_rooms(id);
    // One agent with an unreadable room list is skipped so that the others can still be shown.
    if (!rooms) continue;
    // Sorts by room id within one agent; the agents keep the order list_agents gave them.
    std::ranges::sort(*rooms, {}, &bot::RoomState::room_id);
    for (const auto& room : *rooms) {
      // The difference is zero or negative once the token has expired, and ttl_text receives it in
      // that form.
      table.add_row({id, room.room_id, room.user_id, std::to_string(room.last_seq), ttl_text(room.expires_at - now),
                     room.server});
    }
  }
  fmt::print("{}", table.render());
  return {};
}

Result run_room_send(const Invocation& invocation) {
  const std::string& room_id = invocation.args().front();
  auto id = resolve_agent_in_room(room_id, invocation.text("agent"));
  if (!id) return std::unexpected(id.error());
  auto room = bot::load_room(*id, room_id);
  if (!room) return command_failure(room.error().message);
  std::string content;
  // Argument 0 is the room id, so the text starts at 1. The arguments r_1 hello big world post
  // "hello big world", with no leading space; spaces inside one quoted argument are kept.
  for (std::size_t i = 1; i < invocation.args().size(); ++i) content += (i > 1 ? " " : "") + invocation.args()[i];
  const bot::Client client(room->server, {}, kShortLimit);
  auto posted = client.post_message(room->room_id, room->member_token, content, 0);
  if (!posted) return command_failure(std::move(posted.error().message));
  fmt::print("  ✓ posted seq={} to {} ({} chars)\n", *posted, room_id, content.size());
  return {};
}

// Shared by leave and send, which both pass its value to resolve_agent_in_room. Join has its own
// wording, as its agent is not in the room yet.
Flag room_agent_flag() { return text_flag("agent", "local agent that's in the room (auto-detect if only one)"); }

// The defaults for server and client-kind are declared here because run_room_join has no fallback
// of its own for them. The fallback for user-id is worked out there, since it needs the agent's
// config.
Command room_join_command() {
  return Command{
      .name = "join",
      .args_usage = "<invite-code>",
      .short_help = "Consume an invite and record this agent as a pull-adapter member.",
      .flags = {text_flag("agent", "local agent to join as (required when >1 agents exist)"),
                text_flag("server", "kr-chatroom base URL", config::public_chatroom_url()),
                text_flag("user-id", "display name in the room (defaults to the agent's my_name)"),
                text_flag("client-kind",
                          "server-side member_kind hint: external_agent (default; codex/local LLM/bot) or human "
                          "(human-driven session)",
                          "external_agent"),
                text_flag("display-name", "optional display name; ignored if the invite_code already carries one"),
                text_flag("agent-card-url",
                          "optional URL to your A2A agent-card; peers fetch it to learn your capabilities")},
      .args = ArgRule::exactly(1),
      .run = run_room_join,
  };
}

Command room_leave_command() {
  return Command{
      .name = "leave",
      .args_usage = "<room-id>",
      .short_help = "Leave a room; revokes membership on the server and deletes local state.",
      .flags = {room_agent_flag()},
      .args = ArgRule::exactly(1),
      .run = run_room_leave,
  };
}

// Extra arguments are accepted, and run_room_list ignores them.
Command room_list_command() {
  return Command{
      .name = "list",
      .short_help = "List every room this machine has joined, grouped by agent.",
      .args = ArgRule::any(),
      .run = run_room_list,
  };
}

// At least two arguments means a room id and one piece of content, which is why the runner can
// read the first without a check.
Command room_send_command() {
  return Command{
      .name = "send",
      .args_usage = "<room-id> <content...>",
      .short_help = "Post a message to a room as this agent (one-off, not via the daemon).",
      .long_help = "Post a message to a room as this agent (one-off, not via the daemon).\n\n"
                   "The handler is not invoked: the text is posted verbatim (subject to the service's\n"
                   "4 KB cap and rate limits) and others see it as a regular message from the agent.",
      .flags = {room_agent_flag()},
      .args = ArgRule::at_least(2),
      .run = run_room_send,
  };
}

}  // namespace

Command room_command() {
  return Command{
      .name = "room",
      .short_help = "Manage room membership (join, leave, list, send).",
      .args = ArgRule::none(),
      .subcommands = {room_join_command(), room_leave_command(), room_list_command(), room_send_command()},
  };
}

}  // namespace tool::cmd
