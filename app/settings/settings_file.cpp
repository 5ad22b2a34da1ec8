/*
 * Reads the settings file and replaces it without losing one that does not parse. read_file sorts
 * failures into absent, unreadable and malformed; load_file turns each of them into the defaults,
 * while persist uses the kind to decide whether the old file must be renamed first. The new text
 * is written only once the old file was read in full, found absent or moved aside.
 */
#include "app/settings/settings_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "base/atomic_file.h"
#include "base/log.h"
#include "base/time.h"

namespace app::settings {
namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::expected<std::string, FileProblem> read_bytes(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Only ENOENT counts as absent. A file that is there but may not be opened is unreadable,
    // which makes persist move it aside before writing.
    const auto kind = error == ENOENT ? FileProblem::Kind::absent : FileProblem::Kind::unreadable;
    return std::unexpected(FileProblem{kind, errno_text(error)});
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any byte came, so the same read is tried again.
      if (errno == EINTR) continue;
      // Saved before close, which may change errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(FileProblem{FileProblem::Kind::unreadable, errno_text(error)});
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Renames `file` to a name no other file has; false when it could not.
bool move_aside(const std::filesystem::path& file, const FileProblem& problem) {
  const std::string base = fmt::format("{}.bad-{}", file.string(), base::time::now_ms());
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The first try uses the plain name and later ones add a number: at 1700 ms the names are
    // "settings.json.bad-1700", then "settings.json.bad-1700-1", up to "-99".
    const std::string target = attempt == 0 ? base : fmt::format("{}-{}", base, attempt);
    // RENAME_NOREPLACE makes the rename itself fail with EEXIST when the name is taken. Checking
    // for the name beforehand would leave a gap in which an earlier rescued file could be
    // overwritten.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      base::log::warn(log_targets::kSettings, "settings file could not be read; kept it aside and started from the defaults",
                      {{"action", "settings_move_aside"}, {"outcome", "moved"}, {"error", problem.detail},
                       {"path", target}});
      return true;
    }
    error = errno;
    // Another name helps only against EEXIST; any other error ends the loop and is the one logged.
    if (error != EEXIST) break;
  }
  base::log::error(log_targets::kSettings, "settings file could not be read nor moved aside; the change is not written",
                   {{"action", "settings_move_aside"}, {"outcome", "failed"}, {"error", errno_text(error)},
                    {"path", file.string()}});
  return false;
}

}  // namespace

std::filesystem::path settings_file(const std::filesystem::path& data_dir) { return data_dir / "settings.json"; }

std::expected<Settings, FileProblem> read_file(const std::filesystem::path& file) {
  auto bytes = read_bytes(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto settings = parse_settings(*bytes);
  if (!settings) return std::unexpected(FileProblem{FileProblem::Kind::malformed, std::move(settings.error())});
  return std::move(*settings);
}

Settings load_file(const std::filesystem::path& file) { return read_file(file).value_or(Settings{}); }

void persist(const std::filesystem::path& file, const Settings& settings) {
  // Checked on every write and not just at load, since the file may have been edited or damaged in
  // between. A file that parses is replaced even when it differs from memory.
  if (auto current = read_file(file); !current && current.error().kind != FileProblem::Kind::absent) {
    if (!move_aside(file, current.error())) return;
  }
  auto written = base::write_file_atomic(file, to_file_text(settings), 0600, {.create_parents_mode = 0700});
  if (!written) {
    base::log::warn(log_targets::kSettings, "settings file not written; the previous file stays",
                    {{"action", "settings_persist"}, {"outcome", "write_failed"}, {"error", written.error().message}});
  }
}

}  // namespace app::settings
