#include "cli/ask/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool::ask {

// Straight to the descriptor: a stream buffer would hide a failed write (a reader that
// went away) until a flush whose failure nobody hears of.
std::expected<void, std::string> FileOutput::write(std::string_view bytes) {
  if (std::fflush(file_) != 0) return std::unexpected(std::string("write: ") + std::strerror(errno));
  const int fd = ::fileno(file_);
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("write: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

// Nothing is held back: every write has reached the descriptor when it returns.
void FileOutput::flush() {}

}  // namespace tool::ask
