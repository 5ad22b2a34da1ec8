// The log of the latest Vezazarud installer run, vezazarud-install.log in the data folder:
// created afresh by each run that gets as far as running the installer, one line per
// entry, and read back by the page through two commands.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace app::vezazarud {

inline constexpr std::uint64_t kDefaultTailLines = 500;
inline constexpr std::uint64_t kMostTailLines = 2000;

std::filesystem::path install_log_file(const std::filesystem::path& data_dir);

// Writes the log line by line as the run goes, so a reader sees it grow.
class InstallLogWriter {
 public:
  // Replaces any earlier log (owner-only, never through a link at its place); the
  // operating system's text on failure.
  static std::expected<InstallLogWriter, std::string> create(const std::filesystem::path& file);

  // The line and a line feed, as one write; a failure is dropped.
  void write_line(std::string_view line);

 private:
  explicit InstallLogWriter(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

// The log's path, or "no app data dir" / "no vezazarud install log yet".
std::expected<std::string, std::string> install_log_path(const std::optional<std::filesystem::path>& data_dir);

// The last `max_lines` lines (500 when none, at most 2000) under a line saying how many
// were left out, or the whole text when it has no more.
std::expected<std::string, std::string> install_log_tail(const std::optional<std::filesystem::path>& data_dir,
                                                         std::optional<std::uint64_t> max_lines);

// The commands.
std::expected<std::string, std::string> vezazarud_install_log_path();
std::expected<std::string, std::string> vezazarud_install_log_tail(std::optional<std::uint64_t> max_lines);

}  // namespace app::vezazarud
