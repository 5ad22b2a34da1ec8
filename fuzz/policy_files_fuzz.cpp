// Reads arbitrary bytes as the tool's three policy files. Besides never crashing or
// throwing: lists that read are written back and reread to the same lists, by the tool
// and by the desktop application (which reads the same files with its own reader); the
// tool-server list keeps only entries with a trimmed, non-empty id and command.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/policy/policy_file.h"
#include "base/trim.h"
#include "base/utf8.h"
#include "cli/mcp/server_list.h"
#include "cli/shell/exec_gate/exec_policy_file.h"
#include "cli/shell/file_gate/file_policy_file.h"

namespace {

using Lists = std::vector<std::vector<std::string>>;

bool all_valid_utf8(const Lists& lists) {
  for (const auto& list : lists) {
    for (const auto& text : list) {
      if (!base::utf8::is_valid(text)) return false;
    }
  }
  return true;
}

// `written` must read back as `lists` in both programs; with bad UTF-8 in a text the
// writer replaces it, so only a clean read is asked for then.
void check_reread(const std::string& written, std::span<const std::string_view> keys, const Lists& lists) {
  const auto tool_lists = tool::shell::parse_text_lists(written, keys);
  if (!tool_lists) std::abort();
  if (!all_valid_utf8(lists)) return;
  if (*tool_lists != lists) std::abort();
  const auto document = app::policy::yaml::parse(written);
  if (!document) std::abort();
  const auto app_lists = app::policy::text_lists(*document, keys);
  if (!app_lists || *app_lists != lists) std::abort();
}

void check_exec_policy(std::string_view text) {
  const auto data = tool::shell::parse_exec_policy(text);
  if (!data) return;
  static constexpr std::array<std::string_view, 2> kKeys{"allow", "deny"};
  check_reread(tool::shell::format_exec_policy(*data), kKeys, Lists{data->allow, data->deny});
}

void check_file_policy(std::string_view text) {
  const auto data = tool::shell::parse_file_policy(text);
  if (!data) return;
  static constexpr std::array<std::string_view, 2> kKeys{"read_allow", "write_allow"};
  check_reread(tool::shell::format_file_policy(*data), kKeys, Lists{data->read_allow, data->write_allow});
}

void check_server_list(std::string_view text) {
  const auto servers = tool::mcp::parse_server_list(text);
  if (!servers) return;
  for (const auto& server : *servers) {
    if (server.id.empty() || server.command.empty()) std::abort();
    if (base::trim(server.id) != server.id) std::abort();
    if (base::trim(server.command) != server.command) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_exec_policy(text);
  check_file_policy(text);
  check_server_list(text);
  return 0;
}
