/*
 * Turns an agent name, possibly empty, into the name of one agent found on disk. A given name must
 * pass as a single folder name before it goes into a path; an empty one falls back to the agent
 * listing, which must hold exactly one entry.
 */
#include "cli/bot/resolve_agent.h"

#include <algorithm>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/go_format.h"
#include "cli/bot/agent_id.h"
#include "cli/config/paths.h"

namespace tool::bot {

bool is_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Taking bytes as unsigned lets UTF-8 names through: 0xC3 as a signed char would be negative and
  // count as below 0x20.
  return std::ranges::none_of(name, [](unsigned char c) { return c == '/' || c < 0x20 || c == 0x7f; });
}

bool agent_exists(std::string_view name) {
  if (!is_folder_name(name)) return false;
  struct stat info {};
  return ::stat(config::handler_yaml(name).c_str(), &info) == 0;
}

std::expected<std::string, std::string> resolve_agent_raw(std::string_view name) {
  if (!name.empty()) {
    if (agent_exists(name)) return std::string(name);
    return std::unexpected(fmt::format("agent {} not found; create it with: kestrelon byoa add --prefix {}",
                                       base::go::quote(name), name));
  }
  auto agents = config::list_agents();
  if (!agents) return std::unexpected(agents.error().message);
  if (agents->size() == 1) return agents->front();
  if (agents->empty()) return std::unexpected("no local agents yet; create one: kestrelon byoa add");
  std::string listed;
  for (const auto& agent : *agents) listed += (listed.empty() ? "" : " ") + agent;
  return std::unexpected(fmt::format("multiple agents exist ([{}]); pass --agent <name>", listed));
}

std::expected<std::string, std::string> resolve_agent(std::string_view name) {
  auto agent = resolve_agent_raw(name);
  if (!agent) return agent;
  // This also covers an agent picked because it was the only one, not just a typed name.
  if (auto valid = validate_agent_id(*agent); !valid) return std::unexpected(valid.error());
  return agent;
}

}  // namespace tool::bot
