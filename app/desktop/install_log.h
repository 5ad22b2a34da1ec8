// The install logs: one plain-text file per run of the self-upgrade, kept so a failed
// upgrade can be looked at afterwards. They live in a folder of this user's own under the
// temporary folder (0700, checked before use), are created exclusively without following
// links (0600), and are deleted seven days after their last change. Nothing reads them
// back.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/commands/command_table.h"

namespace app::install_log {

inline constexpr std::string_view kPrefix = "kestrelon-app-install-";
inline constexpr std::chrono::seconds kMaxAge{604'800};

// <canonical root>/kestrelon-app-<uid>: where this user's logs go ("/tmp" by default).
std::filesystem::path folder(const std::filesystem::path& root = "/tmp");

// Deletes the regular files named kestrelon-app-install-*.log in the folder whose last
// change is more than kMaxAge before `now`; links, folders and other names stay. Never
// fails; a missing folder is nothing to do.
void prune_old_logs(const std::filesystem::path& root = "/tmp",
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// What the header records of the machine and the package manager.
struct HeaderFacts {
  std::string os;            // "(sw_vers failed)" when unknown
  std::string brew_version;  // the first line, "unknown" when empty, "(brew --version failed)"
  std::string taps;          // "(brew tap failed)" when they cannot be listed
};

// Runs the package manager at `brew` ("--version", "tap") and reads the system's version.
// A stop ends a run and starts no other: what was not asked reads as failed.
HeaderFacts gather_facts(std::string_view brew, const std::stop_token& stop = {});

// The header block, ending with one empty line.
std::string header(std::string_view brew, const HeaderFacts& facts, std::int64_t start_time, std::int64_t pid);

// Prunes, then creates kestrelon-app-install-<pid>-<seconds>.log (a suffix "-N" when a
// log of that second exists already) with the header and makes it the current log.
// On an error the current log stays as it was. `stop` is the upgrade's (gather_facts).
std::expected<std::filesystem::path, std::string> start_log(std::string_view brew,
                                                            const std::filesystem::path& root = "/tmp",
                                                            const std::stop_token& stop = {});
std::expected<std::filesystem::path, std::string> start_log_with(std::string_view brew, const HeaderFacts& facts,
                                                                 const std::filesystem::path& root);

// Appends the line and a line feed to the current log, as one write; never creates the
// file, never reports: no log, a vanished file or a failed write drop the line.
void append_line(std::string_view line);

std::optional<std::filesystem::path> current_log();

// The command: reveals the current log in the file manager and answers its path; or
// "no install log yet", "log file vanished: <path>", or the file manager's error.
std::expected<std::string, std::string> install_log_reveal(commands::Context context);

}  // namespace app::install_log
