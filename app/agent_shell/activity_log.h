// The daemon's log as the activity view reads it: its tail (at most the last 64 KiB, bad
// UTF-8 replaced), its lines turned into events, and emptying it. The application never
// writes the log otherwise.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tool/cli_error.h"
#include "platform/invocation.h"

namespace app::agent_shell {

inline constexpr std::size_t kLogTailBytes = 65'536;

enum class LogKind { operation, denied, link, other };
enum class OpKind { exec, upload, download, mcp, none };

struct LogEvent {
  LogKind kind = LogKind::other;
  OpKind op = OpKind::none;
  std::string summary;
  std::vector<std::string> body;
  std::optional<std::string> ts;
  bool operator==(const LogEvent&) const = default;

  // {"kind", "op", "summary", "body", "ts"}, all present.
  platform::Json to_json() const;
};

// The last `lines` lines of the file's last 64 KiB, joined with line feeds; empty when
// the file cannot be read.
std::string tail_text(const std::filesystem::path& file, std::size_t lines);
// Truncates the file; a file that is not there is already clear.
std::expected<void, tool::CliError> clear_file(const std::filesystem::path& file);

std::vector<LogEvent> parse_log(std::string_view text);

// The commands, on the daemon's agent.log.
std::string agent_shell_log(std::optional<std::uint64_t> max_lines);
std::vector<LogEvent> agent_shell_log_events(std::optional<std::uint64_t> max_lines);
std::expected<void, tool::CliError> agent_shell_log_clear();

}  // namespace app::agent_shell
