/*
 * Reads a file in chunks of up to 64 KiB until read answers 0. The size is not asked for
 * beforehand, so files that report none, as many under /proc do, are still read to their end.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/unique_fd.h"

namespace base {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string bytes;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got == 0) return bytes;
    if (got < 0) {
      // A signal came before any byte was read, so the same read is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace base
