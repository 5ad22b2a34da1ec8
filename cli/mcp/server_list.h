// The tool-server list file (mcp-servers.toml in the policy folder, YAML inside): the
// local tool servers the agent shell daemon may start. Written by the desktop
// application; the daemon rereads it when its modification time has advanced.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tool::mcp {

struct ServerConfig {
  std::string id;       // trimmed, never empty
  std::string command;  // trimmed, never empty: a path or a name looked up in PATH
  std::vector<std::string> args;  // as written
  std::vector<std::string> env;   // NAME=value entries, as written
  bool enabled = true;
};

// Same program, arguments and environment, element by element.
bool same_launch(const ServerConfig& a, const ServerConfig& b);

// The accepted entries, file order; entries without an id or command are dropped.
std::expected<std::vector<ServerConfig>, std::string> parse_server_list(std::string_view yaml);

class ServerList {
 public:
  // Loads the file; an absent, unreadable or invalid one gives an empty list, quietly.
  explicit ServerList(std::filesystem::path file);

  // Rereads the file when it changed; a read or parse failure is logged and returned,
  // and the list in force stays.
  std::expected<void, std::string> maybe_reload();
  std::vector<ServerConfig> enabled_servers() const;

 private:
  std::filesystem::path path_;
  mutable std::shared_mutex mutex_;
  std::vector<ServerConfig> servers_;
  std::optional<std::int64_t> mtime_;
};

}  // namespace tool::mcp
