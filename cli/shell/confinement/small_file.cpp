/*
 * Reads a whole file into a string, up to a limit: read_small_file opens the path and leaves the
 * reading to read_small_descriptor.
 */
#include "cli/shell/confinement/small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace tool::shell {

std::expected<std::string, int> read_small_descriptor(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // The bytes gathered so far give the next offset, so an interrupted read is made again at the
    // same place.
    const auto got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) return bytes;
    // Checked before appending; exactly `limit` bytes still pass.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::unexpected(EFBIG);
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<std::string, int> read_small_file(const std::string& path, std::size_t limit, int open_flags) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | open_flags));
  if (!fd) return std::unexpected(errno);
  return read_small_descriptor(fd.get(), limit);
}

}  // namespace tool::shell
