// One bridge connection from dial to end: the hello, the heartbeat, the read loop and
// the dispatch of each frame to its handler. Capabilities are enforced here: exec and
// tool-server frames need "shell", file frames need "files".
#pragma once

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/bridge/tasks.h"
#include "cli/handler/exec_handler.h"
#include "cli/mcp/proxy.h"
#include "cli/shell/confinement/confinement.h"
#include "cli/shell/exec_gate/exec_policy.h"
#include "cli/shell/file_gate/file_policy.h"

namespace tool::bridge {

struct HeartbeatSettings {
  std::chrono::milliseconds period{45000};
  // More than this without any received message drops the connection.
  std::chrono::milliseconds silence_limit{90000};
};

struct Daemon {
  std::string url;  // the websocket address
  std::string bearer;
  std::string version;
  std::vector<std::string> capabilities;  // the bundle's granted ones, in stored order
  shell::ExecPolicy& exec_policy;
  shell::FilePolicy& file_policy;
  shell::Confinement& confinement;  // where exec frames run
  mcp::Proxy& proxy;
  Tasks& tasks;
  HeartbeatSettings heartbeat;
  handler::ExecTimings exec;
  std::string home;  // the first working directory of every connection; may be empty
};

struct ConnectionEnd {
  std::string error;  // "dial: …", "hello: …", "read: …"; empty when `stop` fired
};

ConnectionEnd serve_once(std::stop_token stop, const Daemon& daemon);

}  // namespace tool::bridge
