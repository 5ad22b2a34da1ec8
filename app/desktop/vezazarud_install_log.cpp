/*
 * Keeps the install log on disk and reads it back for the page. A run opens a writer with
 * create(), which empties the file, and then adds one line at a time. Both readers first go
 * through existing_install_log(); the tail then loads the whole file, splits it into views and
 * joins the wanted end. Nothing is cached between calls, so a read during a run returns what has
 * been written so far.
 */
#include "app/desktop/vezazarud_install_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/tool/paths.h"
#include "base/utf8.h"

namespace app::vezazarud {
namespace {

std::expected<std::filesystem::path, std::string> existing_install_log(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::unexpected(std::string("no app data dir"));
  std::filesystem::path file = install_log_file(*data_dir);
  std::error_code error;
  // The entry itself is looked at, so a link whose target is gone still counts as a log. When the
  // status can't be read, exists() is false and the answer is this same text.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return std::unexpected(std::string("no vezazarud install log yet"));
  return file;
}

std::expected<std::string, std::string> read_install_log(const std::filesystem::path& file) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal has delivered nothing, so it is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Checked only once the text is whole, because a character can straddle two 64 KiB reads.
  if (!base::utf8::is_valid(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Lines ended by a line feed or a carriage return and line feed; a last line without an
// ending counts, an ending at the very end adds no empty line.
std::vector<std::string_view> install_log_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed, end is npos and end + 1 would wrap to 0, leaving the text as it was and
    // the loop endless.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A carriage return is dropped only before a line feed: "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::filesystem::path install_log_file(const std::filesystem::path& data_dir) {
  return data_dir / "vezazarud-install.log";
}

std::expected<InstallLogWriter, std::string> InstallLogWriter::create(const std::filesystem::path& file) {
  base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  return InstallLogWriter(std::move(fd));
}

void InstallLogWriter::write_line(std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  (void)!::write(fd_.get(), whole.data(), whole.size());
}

std::expected<std::string, std::string> install_log_path(const std::optional<std::filesystem::path>& data_dir) {
  auto file = existing_install_log(data_dir);
  if (!file) return std::unexpected(file.error());
  return base::utf8::decode_lossy(file->string());
}

std::expected<std::string, std::string> install_log_tail(const std::optional<std::filesystem::path>& data_dir,
                                                         std::optional<std::uint64_t> max_lines) {
  const std::uint64_t most = std::min(max_lines.value_or(kDefaultTailLines), kMostTailLines);
  auto file = existing_install_log(data_dir);
  if (!file) return std::unexpected(file.error());
  auto text = read_install_log(*file);
  if (!text) return std::unexpected(text.error());
  const auto lines = install_log_lines(*text);
  // A text within the limit goes back byte for byte, endings included. The views in lines must not
  // be read after this move.
  if (lines.size() <= most) return std::move(*text);
  std::string answer = "\u2026 (" + std::to_string(lines.size() - most) + " earlier lines hidden)\n";
  // With 1200 lines and no max_lines, most is 500: 700 are hidden and indexes 700 to 1199 follow.
  // A max_lines of 0 leaves just the heading.
  for (std::size_t i = lines.size() - most; i < lines.size(); ++i) {
    answer.append(lines[i]);
    if (i + 1 < lines.size()) answer.push_back('\n');
  }
  return answer;
}

std::expected<std::string, std::string> vezazarud_install_log_path() { return install_log_path(tool::paths::data_dir()); }

std::expected<std::string, std::string> vezazarud_install_log_tail(std::optional<std::uint64_t> max_lines) {
  return install_log_tail(tool::paths::data_dir(), max_lines);
}

}  // namespace app::vezazarud
