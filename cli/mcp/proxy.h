// The table of running tool servers, one session per server id, and the operations the
// daemon offers on them: start and stop all, status, reload, list tools, call a tool.
// Every operation blocks its caller (starting servers, calls): the daemon's run loop
// runs them on a worker, never on its I/O thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/mcp/server_launch.h"
#include "cli/mcp/server_list.h"
#include "cli/mcp/session.h"

namespace tool::mcp {

struct ServerStatus {
  std::string id;
  std::string status;  // "ready", "failed", "exited" or "not_started"
  std::size_t tools = 0;
  std::string error;   // always written; empty when none

  nlohmann::ordered_json to_json() const;
};
nlohmann::ordered_json to_json(const std::vector<ServerStatus>& servers);  // always an array

struct ReloadResult {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::map<std::string, std::string> failed;

  // Empty "added" or "removed" are null; "failed" is always an object.
  nlohmann::ordered_json to_json() const;
};

class Proxy {
 public:
  // Every start finds its program away from the places `off_limits` gives at that moment
  // (server_launch.h); a server refused there shows as failed, with the reason.
  Proxy(ServerList& list, OffLimitsSource off_limits, SessionTimings timings = {});
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // Every enabled server, one after another; failures are logged and skipped.
  void start_all(std::stop_token stop);
  void stop_all();
  // One record per enabled entry of the list (rereading the list when it changed).
  std::vector<ServerStatus> status();
  // Stops removed servers, restarts changed, failed and exited ones, starts new ones.
  ReloadResult reload(std::stop_token stop);

  std::expected<std::vector<ToolDef>, std::string> list_tools(std::string_view id);
  // The result's "content" member when it has one, else the whole result; a result
  // flagged isError comes back as an error carrying its text.
  std::expected<nlohmann::json, std::string> call_tool(std::stop_token stop, std::string_view id,
                                                       std::string_view tool, std::int64_t timeout_ms,
                                                       const std::optional<nlohmann::json>& arguments);

 private:
  std::expected<std::shared_ptr<Session>, std::string> session(std::string_view id);
  std::expected<void, std::string> start_session(std::stop_token stop, const ServerConfig& config);
  void replace(const std::string& id, std::shared_ptr<Session> session);
  std::shared_ptr<Session> take(const std::string& id);

  ServerList& list_;
  const OffLimitsSource off_limits_;
  const SessionTimings timings_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
};

}  // namespace tool::mcp
