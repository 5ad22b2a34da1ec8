// mcp-servers.toml: the local tool servers the daemon starts. The application is its
// only writer; entries may hold API keys (imported configurations), so the file is
// owner-only like the other policy files.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tool/cli_error.h"
#include "app/policy/policy_yaml.h"
#include "base/json_record.h"
#include "platform/invocation.h"

namespace app::policy::mcp {

struct McpServer {
  std::string id;
  std::string command;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=value, stored as given
  bool enabled = true;
  bool operator==(const McpServer&) const = default;

  // {"id", "command", "args"?, "env"?, "enabled"}: the lists only when not empty.
  platform::Json to_json() const;
};

// The record as the page sends it: id and command required, the rest defaulted.
constexpr auto json_record(base::json::For<McpServer>) {
  using base::json::field;
  return base::json::record<McpServer>("McpServer", field<&McpServer::id>("id"), field<&McpServer::command>("command"),
                                       field<&McpServer::args>("args").or_default(),
                                       field<&McpServer::env>("env").or_default(),
                                       field<&McpServer::enabled>("enabled").or_default());
}

struct McpServersFile {
  std::vector<McpServer> servers;
  bool operator==(const McpServersFile&) const = default;
  // {"servers": [...]}, the key always present.
  platform::Json to_json() const;
};

// The file's content from its document, and the text save writes for it.
std::expected<McpServersFile, std::string> servers_of(const policy::yaml::Node& document);
std::string format_servers(const McpServersFile& content);

McpServersFile load(const std::filesystem::path& file);
std::expected<McpServersFile, tool::CliError> load_for_change(const std::filesystem::path& file);
std::expected<void, tool::CliError> save(const std::filesystem::path& file, const McpServersFile& content);

// Replaces the first server with the same id in place, else appends; writes the file.
std::expected<void, tool::CliError> add_server(const std::filesystem::path& file, const McpServer& server);
// Sets the first matching server's flag (none matching changes nothing); writes the file.
std::expected<void, tool::CliError> set_enabled(const std::filesystem::path& file, const std::string& id, bool enabled);
// Drops every matching server; writes the file.
std::expected<void, tool::CliError> remove_server(const std::filesystem::path& file, const std::string& id);

std::size_t count_enabled(const std::filesystem::path& file);

}  // namespace app::policy::mcp
