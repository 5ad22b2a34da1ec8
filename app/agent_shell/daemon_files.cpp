/*
 * Locates the daemon's files and tells from the pid file whether it runs. The liveness test opens
 * the file, probes its lock and reads the pid through that same descriptor, so lock and pid belong
 * to one file even if the path is replaced meanwhile. Unreadable or malformed content comes out as
 * pid 0, which the liveness test reports as not running.
 */
#include "app/agent_shell/daemon_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "app/identity/tool_identity.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace app::agent_shell {
namespace {

constexpr std::size_t kMostPidFileBytes = 64;

std::int32_t parse_pid(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus of its own, so without this test "+-5" would pass as -5.
  if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "12ab" gives 0, not 12.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  if (negative) value = -value;
  // Parsed in 64 bits so that the range is tested after the sign is applied: "-2147483648" fits,
  // "2147483648" gives 0.
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

std::string read_small(int fd) {
  // One byte over the limit, so a file that is too long is noticed and refused rather than cut to
  // a shorter, different number.
  char buffer[kMostPidFileBytes + 1];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  if (got <= 0 || static_cast<std::size_t>(got) > kMostPidFileBytes) return {};
  return std::string(buffer, static_cast<std::size_t>(got));
}

}  // namespace

std::filesystem::path shell_dir() { return identity::identity_root() / "cli-shell"; }
std::filesystem::path pidfile() { return shell_dir() / "agent.pid"; }
std::filesystem::path logfile() { return shell_dir() / "agent.log"; }
std::filesystem::path launch_opts_file() { return shell_dir() / "launch-opts.json"; }

std::int32_t read_pid(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component; O_NONBLOCK keeps the open from
  // hanging on a FIFO without a writer.
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return 0;
  const std::string text = read_small(file.get());
  if (!base::utf8::is_valid(text)) return 0;
  return parse_pid(text);
}

Liveness liveness() { return liveness(pidfile()); }

Liveness liveness(const std::filesystem::path& pid_file) {
  base::UniqueFd file(::open(pid_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return {};
  // A shared try-lock fails only while the daemon holds its exclusive lock; taken and
  // dropped again at once when it succeeds, so no daemon is ever kept from starting.
  const bool held = ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) return {};
  const std::string text = read_small(file.get());
  const std::int32_t pid = base::utf8::is_valid(text) ? parse_pid(text) : 0;
  if (pid <= 0) return {};
  return {true, pid};
}

bool settled(bool running) { return liveness().running == running; }

}  // namespace app::agent_shell
