#include "cli/mcp/scripted_server.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tool::mcp::testing {

namespace {

// The system's interpreter when there is one: version-manager shims on PATH can take
// seconds to start.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

}  // namespace

ServerConfig scripted(std::string id, std::vector<std::string> flags) {
  std::vector<std::string> args{std::string(KESTRELON_TEST_DATA) + "/mcp/scripted_server.py"};
  args.insert(args.end(), flags.begin(), flags.end());
  return ServerConfig{std::move(id), python(), std::move(args), {}, true};
}

bool have_python() { return std::system((python() + " -c '' >/dev/null 2>&1").c_str()) == 0; }

OffLimitsSource nothing_off_limits() {
  return [] { return std::expected<OffLimits, std::string>(OffLimits{}); };
}

SessionTimings quick_timings() {
  return SessionTimings{.initialize = std::chrono::seconds(5),
                        .list_tools = std::chrono::milliseconds(300),
                        .default_call = std::chrono::seconds(5),
                        .exit_after_close = std::chrono::milliseconds(200),
                        .exit_after_term = std::chrono::milliseconds(200)};
}

CapturedLog::CapturedLog() {
  previous_ = shell::set_log_sink([this](std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

CapturedLog::~CapturedLog() { shell::set_log_sink(previous_); }

std::vector<std::string> CapturedLog::lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t CapturedLog::count_containing(const std::string& text) const {
  std::size_t count = 0;
  for (const auto& line : lines()) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tool::mcp::testing
