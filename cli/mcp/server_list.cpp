#include "cli/mcp/server_list.h"

#include <mutex>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/trim.h"
#include "cli/shell/daemon_log.h"
#include "cli/shell/policy_yaml.h"

namespace tool::mcp {

namespace {

using Failure = std::unexpected<std::string>;

std::expected<std::string, std::string> text(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return std::string();
  if (!node.IsScalar()) return Failure(fmt::format("servers: \"{}\" must be a text", key));
  return node.Scalar();
}

std::expected<std::vector<std::string>, std::string> texts(const YAML::Node& node, std::string_view key) {
  std::vector<std::string> out;
  if (node.IsNull()) return out;
  if (!node.IsSequence()) return Failure(fmt::format("servers: \"{}\" must be a list of texts", key));
  for (const auto& item : node) {
    if (!item.IsScalar() && !item.IsNull()) return Failure(fmt::format("servers: \"{}\" must be a list of texts", key));
    out.push_back(item.IsNull() ? std::string() : item.Scalar());
  }
  return out;
}

std::expected<ServerConfig, std::string> read_entry(const YAML::Node& entry, std::size_t index) {
  if (!entry.IsMap()) return Failure(fmt::format("servers: entry {} must be a mapping", index + 1));
  ServerConfig config;
  std::vector<std::string> seen;
  for (const auto& field : entry) {
    if (!field.first.IsScalar()) continue;
    const std::string& key = field.first.Scalar();
    if (key != "id" && key != "command" && key != "args" && key != "env" && key != "enabled") continue;
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      return Failure(fmt::format("servers: entry {} has \"{}\" twice", index + 1, key));
    }
    seen.push_back(key);
    const YAML::Node& value = field.second;
    if (key == "id" || key == "command") {
      auto got = text(value, key);
      if (!got) return Failure(got.error());
      (key == "id" ? config.id : config.command) = base::trim(*got);
    } else if (key == "args" || key == "env") {
      auto got = texts(value, key);
      if (!got) return Failure(got.error());
      (key == "args" ? config.args : config.env) = std::move(*got);
    } else if (!value.IsNull()) {
      bool enabled = true;
      if (!value.IsScalar() || !YAML::convert<bool>::decode(value, enabled)) {
        return Failure(fmt::format("servers: \"enabled\" of entry {} must be true or false", index + 1));
      }
      config.enabled = enabled;
    }
  }
  return config;
}

}  // namespace

bool same_launch(const ServerConfig& a, const ServerConfig& b) {
  return a.command == b.command && a.args == b.args && a.env == b.env;
}

std::expected<std::vector<ServerConfig>, std::string> parse_server_list(std::string_view yaml) {
  std::vector<ServerConfig> servers;
  try {
    const YAML::Node root = YAML::Load(std::string(yaml));
    if (!root.IsDefined() || root.IsNull()) return servers;
    if (!root.IsMap()) return Failure("expected a mapping at the top");
    const YAML::Node list = root["servers"];
    if (!list.IsDefined() || list.IsNull()) return servers;
    if (!list.IsSequence()) return Failure("\"servers\" must be a list");
    for (std::size_t k = 0; k < list.size(); ++k) {
      auto entry = read_entry(list[k], k);
      if (!entry) return Failure(entry.error());
      if (entry->id.empty() || entry->command.empty()) continue;
      servers.push_back(std::move(*entry));
    }
  } catch (const YAML::Exception& error) {
    return Failure(fmt::format("yaml: line {}, column {}: {}", error.mark.line + 1, error.mark.column + 1, error.msg));
  }
  return servers;
}

ServerList::ServerList(std::filesystem::path file) : path_(std::move(file)) {
  auto bytes = shell::read_policy_bytes(path_);
  if (!bytes || !*bytes) return;
  auto servers = parse_server_list(**bytes);
  if (!servers) return;
  servers_ = std::move(*servers);
  mtime_ = shell::modification_time(path_).value_or(0);
}

std::expected<void, std::string> ServerList::maybe_reload() {
  const auto mtime = shell::modification_time(path_);
  if (!mtime) return {};
  {
    const std::shared_lock lock(mutex_);
    if (mtime_ && *mtime <= *mtime_) return {};
  }
  auto bytes = shell::read_policy_bytes(path_);
  if (!bytes || !*bytes) {
    const std::string message = bytes ? path_.native() + ": file vanished" : bytes.error().message;
    shell::logf("agent-shell: mcp-servers reload read failed: {}", message);
    return std::unexpected(message);
  }
  auto servers = parse_server_list(**bytes);
  if (!servers) {
    shell::logf("agent-shell: mcp-servers reload parse failed: {}", servers.error());
    return std::unexpected(servers.error());
  }
  const std::unique_lock lock(mutex_);
  servers_ = std::move(*servers);
  mtime_ = *mtime;
  return {};
}

std::vector<ServerConfig> ServerList::enabled_servers() const {
  std::vector<ServerConfig> copy;
  {
    const std::shared_lock lock(mutex_);
    copy = servers_;
  }
  std::erase_if(copy, [](const ServerConfig& config) { return !config.enabled; });
  return copy;
}

}  // namespace tool::mcp
