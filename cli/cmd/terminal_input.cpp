/*
 * Decides whether questions can be asked on standard input and reads the answers straight from the
 * descriptor, with no buffer kept between calls.
 */
#include "cli/cmd/terminal_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tool::cmd {

bool stdin_is_interactive() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::expected<std::optional<std::string>, std::string> read_stdin_line() {
  std::string line;
  while (true) {
    char c = 0;
    // One byte per read, so whatever follows the line feed stays there for the next reader.
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (got == 0) {
      // Input that ends after "ab" still yields "ab"; a bare line feed yields an empty string, not
      // none.
      if (line.empty()) return std::optional<std::string>{};
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (line.ends_with('\r')) line.pop_back();
  return std::optional<std::string>(std::move(line));
}

}  // namespace tool::cmd
