#include "cli/shell/confinement/small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tool::shell {

std::expected<std::string, int> read_small_file(const std::string& path, std::size_t limit, int open_flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | open_flags);
  if (fd < 0) return std::unexpected(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    const int error = got < 0 ? errno : bytes.size() + static_cast<std::size_t>(got) > limit ? EFBIG : 0;
    if (error != 0 || got == 0) {
      ::close(fd);
      if (error != 0) return std::unexpected(error);
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace tool::shell
