// launch-opts.json: the options of the last daemon start this application made, kept
// so the shell panel can show how the running daemon was started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/json_record.h"

namespace app::agent_shell {

struct LaunchOptions {
  bool foreground = false;
  bool yolo = false;
  bool operator==(const LaunchOptions&) const = default;
};

constexpr auto json_record(base::json::For<LaunchOptions>) {
  using base::json::field;
  return base::json::record<LaunchOptions>("LaunchOptions", field<&LaunchOptions::foreground>("foreground"),
                                           field<&LaunchOptions::yolo>("yolo"));
}

// Compact JSON, keys in order, no line end: {"foreground":false,"yolo":false}.
std::string launch_options_text(const LaunchOptions& options);

// Both keys required and boolean, unknown keys skipped; a repeated key, a missing one, a
// wrong type or bad JSON make the file count as absent.
std::optional<LaunchOptions> read_launch_options(const std::filesystem::path& file);

// Replaces the file whole (parents made as needed); failures are the caller's to ignore.
bool write_launch_options(const std::filesystem::path& file, const LaunchOptions& options);

}  // namespace app::agent_shell
