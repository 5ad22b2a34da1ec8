// Where the tool keeps its state. Everything lives under one state root (overridable
// for tests and for running several identities side by side); the agent shell's policy
// files live in the user's configuration folder instead, so the desktop application
// and the daemon edit the same files.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tool::config {

inline constexpr std::string_view kStateRootVariable = "KRCHATROOM_HOME";
// The agent shell daemon's folder under the state root; it is never a bot agent.
inline constexpr std::string_view kAgentShellId = "cli-shell";

struct PathError {
  std::error_code code;
  std::string message;
};

// The user's home folder: $HOME when set and not empty, else the password database.
std::optional<std::filesystem::path> home_dir();
// The same, as text, for expanding "~" in texts the user wrote.
std::optional<std::string> home_dir_text();

// $KRCHATROOM_HOME exactly as set when not empty, else <home>/.kestrelon/kr-chatroom
// (relative to the working folder when no home is known). Creates nothing.
std::filesystem::path state_root();

// Pure path functions; they create nothing and do not check the ids. Joins are
// lexical: repeated and trailing separators and "." parts are cleaned away.
std::filesystem::path agent_dir(std::string_view agent_id);
std::filesystem::path handler_yaml(std::string_view agent_id);
std::filesystem::path rooms_dir(std::string_view agent_id);
std::filesystem::path room_file(std::string_view agent_id, std::string_view room_id);
std::filesystem::path pid_file(std::string_view agent_id);
std::filesystem::path agent_log(std::string_view agent_id);
std::filesystem::path sessions_dir(std::string_view agent_id);
std::filesystem::path identity_file();
std::filesystem::path update_nudge_file();

// The policy folder: $XDG_CONFIG_HOME/kestrelon when that is set and not empty, else
// <home>/.config/kestrelon (relative when no home is known).
std::filesystem::path config_root();
std::filesystem::path exec_policy_file();
std::filesystem::path file_policy_file();
std::filesystem::path mcp_servers_file();

// <home>/kestrelon-transfer; none when no home is known.
std::optional<std::filesystem::path> transfer_dir();
// <home>/.kestrelon/.machine-id (outside the state root on purpose: the id must survive
// a moved state root); none when no home is known.
std::optional<std::filesystem::path> machine_id_file();

// Creates `path` and any missing parents as owner-only folders (0700); folders that
// exist keep their mode. The message reads "cannot create <path>: <reason>".
std::expected<void, PathError> make_private_dir(const std::filesystem::path& path);

// The agent's folder, then its rooms and sessions folders.
std::expected<void, PathError> ensure_agent_dir(std::string_view agent_id);

// The local bot agents: folders directly under the state root (not symbolic links)
// that hold a handler.yaml, in byte order of their names. A missing state root has none.
std::expected<std::vector<std::string>, PathError> list_agents();

}  // namespace tool::config
