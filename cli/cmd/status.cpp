/*
 * Implements the status command: it lists the local agents, looks up each one's daemon state and
 * rooms, and prints one aligned table. Rows are gathered first and rendered at the end, because
 * column widths depend on all of them. A failure to list the agents ends the command, while an
 * agent whose rooms cannot be read still gets a row.
 */
#include <fmt/format.h>

#include "base/time.h"
#include "cli/bot/agent_id.h"
#include "cli/bot/room_state.h"
#include "cli/cmd/agent_status.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/text_table.h"
#include "cli/config/paths.h"

namespace tool::cmd {

namespace {

Result run_status(const Invocation&) {
  auto agents = config::list_agents();
  if (!agents) return std::unexpected(CommandError{agents.error().message});
  if (agents->empty()) {
    fmt::print("no local agents yet — create one with: kestrelon byoa add\n");
    return {};
  }
  TextTable table;
  table.add_row({"AGENT", "DAEMON", "ROOM", "USER", "TTL", "LAST_SEQ", "SERVER"});
  // Read once, so that all rows measure their remaining time from the same second.
  const std::int64_t now = base::time::now_s();
  for (const auto& id : *agents) {
    const std::string daemon = bot::is_agent_id(id) ? daemon_status(id) : "LEGACY (re-add)";
    auto rooms = bot::list_rooms(id);
    // A failed room listing and an empty one give the same row, so one agent cannot stop the
    // table.
    if (!rooms || rooms->empty()) {
      table.add_row({id, daemon, "(no rooms)", "", "", "", ""});
      continue;
    }
    bool first = true;
    for (const auto& room : *rooms) {
      table.add_row({first ? id : "", first ? daemon : "", room.room_id, room.user_id, ttl_text(room.expires_at - now),
                     std::to_string(room.last_seq), room.server});
      first = false;
    }
  }
  // Standard output may be buffered, so a closed pipe can show up as late as the flush; both
  // results count.
  if (std::fputs(table.render().c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    return std::unexpected(CommandError{"write status table: output closed"});
  }
  return {};
}

}  // namespace

Command status_command() {
  return Command{
      .name = "status",
      .short_help = "Show every local agent, its rooms, daemon state, token TTLs.",
      .long_help = "Show every local agent, its rooms, daemon state, token TTLs.\n\n"
                   "One table for all local agents, one line per joined room: the health-at-a-glance view.",
      .args = ArgRule::any(),
      .run = run_status,
  };
}

}  // namespace tool::cmd
