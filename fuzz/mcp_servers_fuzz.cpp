// Reads arbitrary bytes as another client's tool-server configuration and as the tool-server
// list. Servers found in a configuration are imported into the list: what the application
// writes must read back to the same servers in the application, and in the daemon to the
// same launches. A list that reads in the application is written back to the same list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/mcp/discover.h"
#include "app/policy/mcp_servers.h"
#include "app/policy/policy_yaml.h"
#include "base/trim.h"
#include "base/utf8.h"
#include "cli/mcp/server_list.h"

namespace {

namespace list = app::policy::mcp;

std::expected<list::McpServersFile, std::string> read_list(std::string_view text) {
  const auto document = app::policy::yaml::parse(text);
  if (!document) return std::unexpected(document.error());
  return list::servers_of(*document);
}

bool all_valid_utf8(const list::McpServer& server) {
  const auto valid = [](const std::string& text) { return base::utf8::is_valid(text); };
  return valid(server.id) && valid(server.command) && std::ranges::all_of(server.args, valid) &&
         std::ranges::all_of(server.env, valid);
}

// The written list must read back whole in the application, and the daemon must start
// the enabled ones exactly as written, leaving out only those whose trimmed id or command
// is empty.
void check_written(const list::McpServersFile& servers) {
  if (!std::ranges::all_of(servers.servers, all_valid_utf8)) return;
  const std::string written = list::format_servers(servers);
  const auto again = read_list(written);
  if (!again || *again != servers) std::abort();
  const auto launched = tool::mcp::parse_server_list(written);
  if (!launched) std::abort();
  std::size_t next = 0;
  for (const auto& server : servers.servers) {
    if (base::trim(server.id).empty() || base::trim(server.command).empty()) continue;
    if (next == launched->size()) std::abort();
    const auto& started = (*launched)[next++];
    if (started.id != base::trim(server.id) || started.command != base::trim(server.command) ||
        started.args != server.args || started.env != server.env || started.enabled != server.enabled) {
      std::abort();
    }
  }
  if (next != launched->size()) std::abort();
}

void check_import(std::string_view text) {
  const auto found = app::mcp::servers_in_config(text, "Client");
  if (!found) return;
  list::McpServersFile imported;
  for (std::size_t k = 0; k < found->size(); ++k) {
    const auto& server = (*found)[k];
    if (server.command.empty() || server.client != "Client") std::abort();
    if (k > 0 && !((*found)[k - 1].id < server.id)) std::abort();
    imported.servers.push_back({.id = server.id, .command = server.command, .args = server.args, .env = server.env});
  }
  check_written(imported);
}

void check_list(std::string_view text) {
  if (const auto servers = read_list(text)) check_written(*servers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_import(text);
  check_list(text);
  return 0;
}
