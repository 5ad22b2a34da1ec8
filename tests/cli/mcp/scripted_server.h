// Scripted tool servers and a captured daemon log for the tool-server tests.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/mcp/server_launch.h"
#include "cli/mcp/server_list.h"
#include "cli/mcp/session.h"
#include "cli/shell/daemon_log.h"

namespace tool::mcp::testing {

// tests/data/mcp/scripted_server.py with these flags, run by python3 from PATH.
ServerConfig scripted(std::string id, std::vector<std::string> flags = {});
bool have_python();

// Nothing off limits, for the tests that are not about where servers come from.
OffLimitsSource nothing_off_limits();

// Short limits so failures show quickly.
SessionTimings quick_timings();

// Collects the daemon log for the test's lifetime.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  std::vector<std::string> lines() const;
  std::size_t count_containing(const std::string& text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  shell::LogSink previous_;
};

// Polls `condition` every 10 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace tool::mcp::testing
