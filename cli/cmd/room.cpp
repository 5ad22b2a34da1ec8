#include "cli/cmd/commands.h"

#include "cli/config/public_server.h"

namespace tool::cmd {

namespace {

Flag room_agent_flag() { return text_flag("agent", "local agent that's in the room (auto-detect if only one)"); }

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
      .run = not_built,
  };
}

Command room_leave_command() {
  return Command{
      .name = "leave",
      .args_usage = "<room-id>",
      .short_help = "Leave a room; revokes membership on the server and deletes local state.",
      .flags = {room_agent_flag()},
      .args = ArgRule::exactly(1),
      .run = not_built,
  };
}

Command room_list_command() {
  return Command{
      .name = "list",
      .short_help = "List every room this machine has joined, grouped by agent.",
      .args = ArgRule::any(),
      .run = not_built,
  };
}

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
      .run = not_built,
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
