// Which local bot agent a command acts on: the one named, or the only one there is.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tool::bot {

// True when the agent's handler.yaml exists.
bool agent_exists(std::string_view name);

// The named agent when it exists; with no name, the only local agent. Errors say how
// to create one or to pass --agent.
std::expected<std::string, std::string> resolve_agent_raw(std::string_view name);

// resolve_agent_raw, then the id must be a current-format agent id.
std::expected<std::string, std::string> resolve_agent(std::string_view name);

// A word the user typed as an agent folder's name must stay one folder under the state
// root: no separators, not "." or "..", no control characters.
bool is_folder_name(std::string_view name);

}  // namespace tool::bot
