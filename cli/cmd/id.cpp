/*
 * Prints the agent id derived from a given or random prefix, and nothing else on standard output,
 * so a script can capture it whole.
 */
#include <fmt/format.h>

#include "cli/bot/agent_id.h"
#include "cli/cmd/commands.h"

namespace tool::cmd {

namespace {

Result run_id(const Invocation& invocation) {
  const std::string& given = invocation.text("prefix");
  // An empty prefix, which is also what leaving out the flag gives, is replaced by a random one.
  // Both kinds then go through derive_agent_id, whose error becomes the command's.
  auto id = bot::derive_agent_id(given.empty() ? bot::random_prefix() : given);
  if (!id) return std::unexpected(CommandError{std::move(id.error())});
  fmt::print("{}\n", *id);
  return {};
}

}  // namespace

Command id_command() {
  return Command{
      .name = "id",
      .short_help = "Derive the canonical agent id (<prefix>-<hex8>) for this machine.",
      .long_help =
          "Derive the canonical agent id (<prefix>-<hex8>) for this machine.\n\n"
          "Prints exactly one line, the id, so scripts can capture it:\n"
          "  id=$(kestrelon id --prefix my_helper)\n"
          "  prefix=${id%-*}",
      .flags = {text_flag("prefix", "prefix to derive from (8-20 chars, [a-z0-9_.]); empty = random")},
      .args = ArgRule::none(),
      .run = run_id,
  };
}

}  // namespace tool::cmd
