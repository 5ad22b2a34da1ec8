// Finding tool servers the user already configured in other AI clients and editors, so
// the tool-server pane can offer to import them. Only reads those clients' files: what
// they hold is never run here, and their env values (often API keys) are never logged.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invocation.h"

namespace app::mcp {

struct DiscoveredMcpServer {
  std::string id;       // the entry's name in the other client's file
  std::string command;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=value, one per member of the entry's env object
  std::string client;   // label of the client whose file held it
  bool operator==(const DiscoveredMcpServer&) const = default;
  // {"id", "command", "args", "env", "client"}, always all five.
  platform::Json to_json() const;
};

struct ClientConfigFile {
  std::string_view relative_path;  // under the home folder
  std::string_view client;
};

// The files looked at, in order.
std::span<const ClientConfigFile> client_config_files();

// The servers of one configuration text: the object under "mcpServers" (or, only when
// that key is absent, "mcp_servers"), entries in byte order of their names, those
// without a non-empty text "command" left out. Text that is not such a file answers the
// reason, for the log (it never quotes the file).
std::expected<std::vector<DiscoveredMcpServer>, std::string> servers_in_config(std::string_view text,
                                                                               std::string_view client);

// Every finding of the files under `home`, file by file; files missing, unreadable or
// malformed are skipped. Nothing is de-duplicated.
std::vector<DiscoveredMcpServer> discover_in(const std::filesystem::path& home);

// The page's command: discover_in(the home folder, base/home_dir.h); empty without one. Never fails.
std::vector<DiscoveredMcpServer> mcp_discover();

}  // namespace app::mcp
