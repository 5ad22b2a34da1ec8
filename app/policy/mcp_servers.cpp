/*
 * Reads, changes and writes the list of tool servers kept in one policy file. Reading goes through
 * read_document, servers_of and server_of; writing goes through format_servers and write_policy. A
 * change loads the whole file, edits the list in memory and saves it whole, and it stops before
 * the save when the file cannot be read. Plain viewing with load treats the same failure as an
 * empty list.
 */
#include "app/policy/mcp_servers.h"

#include <algorithm>

#include "app/log_targets.h"
#include "app/policy/policy_file.h"
#include "base/log.h"

namespace app::policy::mcp {
namespace {
using Kind = yaml::Node::Kind;

// A key without a value counts as an empty list; one item that is a list, a mapping or null fails
// the whole entry.
std::expected<std::vector<std::string>, std::string> scalar_list(const yaml::Node& node, std::string_view key) {
  std::vector<std::string> out;
  if (node.kind == Kind::null) return out;
  if (node.kind != Kind::sequence) return std::unexpected("`" + std::string(key) + "` is not a list");
  for (const auto& item : node.items) {
    if (item.kind != Kind::scalar) return std::unexpected("`" + std::string(key) + "` holds an item that is not a text");
    out.push_back(item.text);
  }
  return out;
}

// An error here fails the entry and, through servers_of, the whole file, so a half-understood
// server is not kept and written back.
std::expected<McpServer, std::string> server_of(const yaml::Node& node) {
  if (node.kind != Kind::mapping) return std::unexpected("a server entry is not a mapping");
  McpServer server;
  bool has_id = false;
  bool has_command = false;
  std::vector<std::string_view> seen;
  for (const auto& [key, value] : node.members) {
    // Unknown keys are passed over before the duplicate check, so only the five known ones must be
    // unique.
    if (key != "id" && key != "command" && key != "args" && key != "env" && key != "enabled") continue;
    if (std::ranges::find(seen, key) != seen.end()) return std::unexpected("key `" + key + "` given twice");
    seen.push_back(key);
    if (key == "id" || key == "command") {
      // `id:` with no value is null and fails here, while `id: ""` is a scalar and passes with an
      // empty text.
      if (value.kind != Kind::scalar) return std::unexpected("`" + key + "` is not a text");
      (key == "id" ? server.id : server.command) = value.text;
      (key == "id" ? has_id : has_command) = true;
    } else if (key == "enabled") {
      // `enabled:` without a value keeps the default, true.
      if (value.kind == Kind::null) continue;
      const auto flag = value.boolean();
      if (!flag) return std::unexpected("`enabled` is not true or false");
      server.enabled = *flag;
    } else {
      auto list = scalar_list(value, key);
      if (!list) return std::unexpected(list.error());
      (key == "args" ? server.args : server.env) = std::move(*list);
    }
  }
  if (!has_id) return std::unexpected("a server without `id`");
  if (!has_command) return std::unexpected("a server without `command`");
  return server;
}

// The dashes stand in the same column as the key, which YAML allows for a list inside a mapping.
void write_list(std::string& out, std::string_view key, const std::vector<std::string>& list) {
  if (list.empty()) return;
  out += "  " + std::string(key) + ":\n";
  for (const auto& item : list) out += "  - " + yaml::scalar(item, 2) + "\n";
}

}  // namespace

std::string format_servers(const McpServersFile& content) {
  // An empty mapping, which servers_of reads back as no servers.
  if (content.servers.empty()) return "{}\n";
  std::string out = "servers:\n";
  for (const auto& server : content.servers) {
    // The fields of an entry start at column 2, after the dash, hence the 2 given to yaml::scalar:
    // a text of several lines is then indented by 4.
    out += "- id: " + yaml::scalar(server.id, 2) + "\n";
    out += "  command: " + yaml::scalar(server.command, 2) + "\n";
    write_list(out, "args", server.args);
    write_list(out, "env", server.env);
    out += std::string("  enabled: ") + (server.enabled ? "true" : "false") + "\n";
  }
  return out;
}

std::expected<McpServersFile, std::string> servers_of(const yaml::Node& document) {
  McpServersFile content;
  if (document.kind == Kind::null) return content;
  if (document.kind != Kind::mapping) return std::unexpected("the top level is not a mapping");
  bool seen = false;
  for (const auto& [key, value] : document.members) {
    if (key != "servers") continue;
    // Tracked apart from the list's size, since a first `servers` may be empty and still forbid a
    // second.
    if (seen) return std::unexpected("key `servers` given twice");
    seen = true;
    if (value.kind == Kind::null) continue;
    if (value.kind != Kind::sequence) return std::unexpected("`servers` is not a list");
    for (const auto& entry : value.items) {
      auto server = server_of(entry);
      if (!server) return std::unexpected(server.error());
      content.servers.push_back(std::move(*server));
    }
  }
  return content;
}

namespace {

// An absent file is a null document and so an empty list, not an error. servers_of knows no file
// name, so it is put in front of its error here.
std::expected<McpServersFile, std::string> read(const std::filesystem::path& file) {
  auto document = read_document(file);
  if (!document) return std::unexpected(document.error());
  auto content = servers_of(*document);
  if (!content) return std::unexpected(file.string() + ": " + content.error());
  return content;
}

template <class Change>
std::expected<void, tool::CliError> change(const std::filesystem::path& file, Change&& apply) {
  auto content = load_for_change(file);
  if (!content) return std::unexpected(content.error());
  // Runs only on content that was read in full; the file is rewritten even when apply altered
  // nothing.
  apply(content->servers);
  return save(file, *content);
}

}  // namespace

platform::Json McpServer::to_json() const {
  platform::Json out;
  out["id"] = id;
  out["command"] = command;
  if (!args.empty()) out["args"] = args;
  if (!env.empty()) out["env"] = env;
  out["enabled"] = enabled;
  return out;
}

platform::Json McpServersFile::to_json() const {
  platform::Json list = platform::Json::array();
  for (const auto& server : servers) list.push_back(server.to_json());
  return platform::Json{{"servers", std::move(list)}};
}

// Fit for display and counting: saving what this returns would turn an unreadable file into an
// empty one, which is why changes use load_for_change.
McpServersFile load(const std::filesystem::path& file) { return read(file).value_or(McpServersFile{}); }

std::expected<McpServersFile, tool::CliError> load_for_change(const std::filesystem::path& file) {
  auto content = read(file);
  if (!content) return std::unexpected(unreadable_refusal(content.error()));
  return std::move(*content);
}

std::expected<void, tool::CliError> save(const std::filesystem::path& file, const McpServersFile& content) {
  if (auto written = write_policy(file, format_servers(content)); !written) return written;
  // Logs the number of servers and not their contents, since env may hold keys.
  base::log::info(log_targets::kPolicy, "", {{"action", "mcp_servers_write"}, {"outcome", "ok"}, {"servers", content.servers.size()}});
  return {};
}

std::expected<void, tool::CliError> add_server(const std::filesystem::path& file, const McpServer& server) {
  return change(file, [&](std::vector<McpServer>& servers) {
    const auto same = std::ranges::find(servers, server.id, &McpServer::id);
    if (same != servers.end()) {
      *same = server;
    } else {
      servers.push_back(server);
    }
  });
}

std::expected<void, tool::CliError> set_enabled(const std::filesystem::path& file, const std::string& id, bool enabled) {
  return change(file, [&](std::vector<McpServer>& servers) {
    const auto same = std::ranges::find(servers, id, &McpServer::id);
    if (same != servers.end()) same->enabled = enabled;
  });
}

std::expected<void, tool::CliError> remove_server(const std::filesystem::path& file, const std::string& id) {
  return change(file, [&](std::vector<McpServer>& servers) { std::erase_if(servers, [&](const McpServer& s) { return s.id == id; }); });
}

std::size_t count_enabled(const std::filesystem::path& file) {
  const auto content = load(file);
  return static_cast<std::size_t>(std::ranges::count(content.servers, true, &McpServer::enabled));
}

}  // namespace app::policy::mcp
