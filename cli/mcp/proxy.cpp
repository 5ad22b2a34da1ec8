#include "cli/mcp/proxy.h"

#include <fmt/format.h>

#include "base/go_format.h"
#include "cli/shell/daemon_log.h"
#include "cli/shell/file_gate/path_resolve.h"

namespace tool::mcp {

namespace {

nlohmann::ordered_json id_list(const std::vector<std::string>& ids) {
  if (ids.empty()) return nullptr;
  return ids;
}

// The text of an error result's content items, for the agent to read.
std::string error_text(const nlohmann::json& result) {
  std::string text;
  if (const auto content = result.find("content"); content != result.end() && content->is_array()) {
    for (const auto& item : *content) {
      const auto type = item.is_object() ? item.find("type") : item.end();
      const auto value = item.is_object() ? item.find("text") : item.end();
      if (type != item.end() && *type == "text" && value != item.end() && value->is_string()) {
        if (!text.empty()) text += "\n";
        text += value->get<std::string>();
      }
    }
  }
  return text.empty() ? "the tool reported an error" : text;
}

}  // namespace

nlohmann::ordered_json ServerStatus::to_json() const {
  return nlohmann::ordered_json{{"id", id}, {"status", status}, {"tools", tools}, {"error", error}};
}

nlohmann::ordered_json to_json(const std::vector<ServerStatus>& servers) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& server : servers) out.push_back(server.to_json());
  return out;
}

nlohmann::ordered_json ReloadResult::to_json() const {
  nlohmann::ordered_json failures = nlohmann::ordered_json::object();
  for (const auto& [id, error] : failed) failures[id] = error;
  return nlohmann::ordered_json{{"added", id_list(added)}, {"removed", id_list(removed)}, {"failed", failures}};
}

Proxy::Proxy(ServerList& list, OffLimitsSource off_limits, SessionTimings timings)
    : list_(list), off_limits_(std::move(off_limits)), timings_(timings) {}

Proxy::~Proxy() { stop_all(); }

void Proxy::replace(const std::string& id, std::shared_ptr<Session> session) {
  std::shared_ptr<Session> previous;
  {
    const std::lock_guard lock(mutex_);
    auto& slot = sessions_[id];
    previous = std::exchange(slot, std::move(session));
  }
  if (previous) previous->stop();
}

std::shared_ptr<Session> Proxy::take(const std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  auto session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

std::expected<void, std::string> Proxy::start_session(std::stop_token stop, const ServerConfig& config) {
  const auto places = off_limits_();
  if (!places) {
    std::string why = "not started: " + places.error();
    replace(config.id, Session::refused(config, why));
    return std::unexpected(std::move(why));
  }
  auto launch = resolve_launch(config, shell::process_environment(), *places);
  if (!launch) {
    if (launch.error().refused) replace(config.id, Session::refused(config, launch.error().message));
    return std::unexpected(std::move(launch.error().message));
  }
  for (const auto& [name, value] : launch->env) {
    shell::logf("agent-shell: mcp: {} starts with {}={}, which keeps out code the agent could have written", config.id,
                name, value);
  }
  auto started = Session::start(config, *launch, timings_);
  if (!started) return std::unexpected(started.error());
  auto session = std::move(*started);
  if (auto shaken = session->handshake(stop); !shaken) {
    session->stop();
    session->set_fail_error(shaken.error());
    replace(config.id, std::move(session));
    return std::unexpected(shaken.error());
  }
  const std::size_t tools = session->tool_count();
  replace(config.id, std::move(session));
  shell::logf("agent-shell: mcp: {} ready ({} tools)", config.id, tools);
  return {};
}

void Proxy::start_all(std::stop_token stop) {
  for (const auto& config : list_.enabled_servers()) {
    if (stop.stop_requested()) return;
    if (auto started = start_session(stop, config); !started) {
      shell::logf("agent-shell: mcp: failed to start {}: {}", config.id, started.error());
    }
  }
}

void Proxy::stop_all() {
  std::map<std::string, std::shared_ptr<Session>, std::less<>> taken;
  {
    const std::lock_guard lock(mutex_);
    taken.swap(sessions_);
  }
  for (auto& [id, session] : taken) session->stop();
}

std::vector<ServerStatus> Proxy::status() {
  (void)list_.maybe_reload();  // logged there; the list in force is reported either way
  const auto enabled = list_.enabled_servers();
  std::vector<ServerStatus> out;
  const std::lock_guard lock(mutex_);
  for (const auto& config : enabled) {
    const auto found = sessions_.find(config.id);
    if (found == sessions_.end()) {
      out.push_back({config.id, "not_started", 0, ""});
    } else if (found->second->failed()) {
      out.push_back({config.id, "failed", 0, found->second->fail_error()});
    } else if (found->second->exited()) {
      out.push_back({config.id, "exited", found->second->tool_count(), ""});
    } else {
      out.push_back({config.id, "ready", found->second->tool_count(), ""});
    }
  }
  return out;
}

ReloadResult Proxy::reload(std::stop_token stop) {
  (void)list_.maybe_reload();
  std::map<std::string, ServerConfig> wanted;
  for (auto& config : list_.enabled_servers()) wanted.insert_or_assign(config.id, std::move(config));
  std::map<std::string, std::shared_ptr<Session>, std::less<>> running;
  {
    const std::lock_guard lock(mutex_);
    running = sessions_;
  }
  ReloadResult result;
  for (const auto& [id, session] : running) {
    if (wanted.contains(id)) continue;
    if (auto gone = take(id)) gone->stop();
    result.removed.push_back(id);
    shell::logf("agent-shell: mcp: {} removed (reload)", id);
  }
  for (const auto& [id, config] : wanted) {
    if (stop.stop_requested()) break;
    const auto found = running.find(id);
    // A server that exited is restarted even when its entry is unchanged.
    if (found != running.end() && !found->second->failed() && !found->second->exited() &&
        same_launch(found->second->config(), config)) {
      continue;
    }
    if (found != running.end()) {
      if (auto old = take(id)) old->stop();
    }
    if (auto started = start_session(stop, config); !started) {
      result.failed[id] = started.error();
      shell::logf("agent-shell: mcp: failed to start {} (reload): {}", id, started.error());
    } else {
      result.added.push_back(id);
    }
  }
  return result;
}

std::expected<std::shared_ptr<Session>, std::string> Proxy::session(std::string_view id) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) {
    return std::unexpected(fmt::format("no MCP server {} running on this machine", base::go::quote(id)));
  }
  return found->second;
}

std::expected<std::vector<ToolDef>, std::string> Proxy::list_tools(std::string_view id) {
  auto found = session(id);
  if (!found) return std::unexpected(found.error());
  return (*found)->list_tools();
}

std::expected<nlohmann::json, std::string> Proxy::call_tool(std::stop_token stop, std::string_view id,
                                                            std::string_view tool, std::int64_t timeout_ms,
                                                            const std::optional<nlohmann::json>& arguments) {
  auto found = session(id);
  if (!found) return std::unexpected(found.error());
  const nlohmann::json params{{"name", tool},
                              {"arguments", arguments && !arguments->is_null() ? *arguments : nlohmann::json::object()}};
  auto answer = (*found)->call(stop, "tools/call", params, std::chrono::milliseconds(std::max<std::int64_t>(timeout_ms, 0)));
  if (!answer) return std::unexpected(answer.error());
  if (answer->error) {
    return std::unexpected(
        fmt::format("tools/call {}/{}: {} (code {})", id, tool, answer->error->message, answer->error->code));
  }
  const nlohmann::json& result = answer->result;
  const auto flagged = result.is_object() ? result.find("isError") : result.end();
  if (flagged != result.end() && flagged->is_boolean() && flagged->get<bool>()) {
    return std::unexpected(fmt::format("tools/call {}/{}: {}", id, tool, error_text(result)));
  }
  if (result.is_object() && result.contains("content")) return result["content"];
  return result;
}

}  // namespace tool::mcp
