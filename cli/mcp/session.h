// One local tool server, run as a child in its own process group and spoken to in
// JSON-RPC 2.0 over its standard input and output, one message per line. The session
// starts the child, runs the handshake, matches answers to requests (any number in
// flight), keeps the tool list, logs the child's error output, and stops the child
// for certain: stdin closed, then TERM and KILL to the whole group.
//
// Threads: one I/O thread per session reads standard output and standard error; one
// notification thread handles what the server announces, so the reader never waits.
// Calls block their caller until the answer, the time-out, the end of the server or
// the stop token, whichever comes first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unique_fd.h"
#include "cli/mcp/server_launch.h"
#include "cli/mcp/server_list.h"

namespace tool::mcp {

struct ToolDef {
  std::string name;
  std::string description;
  nlohmann::json input_schema;  // null when the server gave none

  // {"name", "description", "inputSchema"}
  nlohmann::ordered_json to_json() const;
};

struct RpcError {
  std::int64_t code = 0;
  std::string message;
};

struct RpcAnswer {
  nlohmann::json result;  // null when absent
  std::optional<RpcError> error;
};

struct SessionTimings {
  std::chrono::milliseconds initialize{15'000};
  std::chrono::milliseconds list_tools{20'000};
  std::chrono::milliseconds default_call{30'000};
  // Stopping: how long the server may take to leave after its input closed, then
  // after SIGTERM to its group, before the group gets SIGKILL.
  std::chrono::milliseconds exit_after_close{500};
  std::chrono::milliseconds exit_after_term{2'000};
};

class Session {
  struct Key {
    explicit Key() = default;
  };

 public:
  Session(Key, ServerConfig config, const SessionTimings& timings);
  // Starts `launch` (the program found for `config`) and its threads; "spawn <command>:
  // <reason>" when it cannot run.
  static std::expected<std::shared_ptr<Session>, std::string> start(const ServerConfig& config, const Launch& launch,
                                                                    const SessionTimings& timings);
  // A server that is not started, failed with `reason`: no child, nothing to call.
  static std::shared_ptr<Session> refused(const ServerConfig& config, std::string reason);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // initialize, notifications/initialized, tools/list; marks the session ready.
  std::expected<void, std::string> handshake(std::stop_token stop);
  // One request; `timeout` 0 or less means the default call time-out.
  std::expected<RpcAnswer, std::string> call(std::stop_token stop, std::string_view method,
                                             std::optional<nlohmann::json> params, std::chrono::milliseconds timeout);
  std::expected<void, std::string> refresh_tools(std::stop_token stop);

  // The tool list when ready, else "server %q is not ready".
  std::expected<std::vector<ToolDef>, std::string> list_tools() const;
  std::size_t tool_count() const;
  bool failed() const;
  std::string fail_error() const;
  void set_fail_error(std::string error);
  // The child's output ended (it exited, or closed its standard output).
  bool exited() const;
  const ServerConfig& config() const { return config_; }
  pid_t pid() const { return pid_; }

  // Idempotent; always returns, whatever the child does.
  void stop();

 private:
  struct Slot {
    std::optional<std::expected<RpcAnswer, std::string>> outcome;
  };

  std::expected<void, std::string> write_line(const std::string& line, std::chrono::steady_clock::time_point deadline);
  void io_loop();
  void handle_line(std::string_view line);
  void notification_loop();
  void fail_all(const std::string& error);
  bool wait_for_exit(std::chrono::milliseconds limit);

  const ServerConfig config_;
  const SessionTimings timings_;
  pid_t pid_ = -1;
  base::UniqueFd stdin_;
  base::UniqueFd stdout_;
  base::UniqueFd stderr_;
  base::UniqueFd stop_io_;      // eventfd: ends the I/O thread
  base::UniqueFd stop_writes_;  // eventfd: ends any write waiting for room

  std::mutex write_mutex_;  // one whole line at a time on stdin

  mutable std::mutex state_mutex_;  // next_id_, pending_, done_, notifications_
  std::condition_variable_any state_changed_;
  std::int64_t next_id_ = 0;
  std::map<std::int64_t, std::shared_ptr<Slot>> pending_;
  bool done_ = false;
  bool stopping_ = false;
  std::deque<nlohmann::json> notifications_;

  mutable std::shared_mutex tools_mutex_;  // tools_, ready_, fail_error_
  std::vector<ToolDef> tools_;
  bool ready_ = false;
  std::string fail_error_;

  std::once_flag stop_once_;
  std::thread io_thread_;
  std::thread notification_thread_;
};

}  // namespace tool::mcp
