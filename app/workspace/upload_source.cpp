/*
 * Opens a regular file for upload and reads it up to the size recorded at opening. `read` counts
 * what it has handed out, and a file that shrank or grew meanwhile ends in an error.
 */
#include "app/workspace/upload_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace app::workspace {

namespace {

constexpr std::string_view kChanged = "the file changed size while it was read";

std::expected<std::size_t, std::string> read_some(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(std::strerror(errno));
  }
}

}  // namespace

std::expected<UploadSource, std::string> UploadSource::open(const std::string& path) {
  // Without `O_NONBLOCK`, opening a pipe that has no writer would hang before the type check below
  // could refuse it.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  return UploadSource(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

std::expected<std::size_t, std::string> UploadSource::read(char* buffer, std::size_t capacity) {
  // Never asks for more than is left: with size 10, 8 read and room for 4096, it asks for 2.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - read_));
  if (want == 0) return 0;
  auto got = read_some(fd_.get(), buffer, want);
  if (!got) return got;
  if (*got == 0) return std::unexpected(std::string(kChanged));
  read_ += *got;
  // The last piece is withheld if one more byte can be read, or if that extra read fails.
  if (read_ == size_ && grew()) return std::unexpected(std::string(kChanged));
  return got;
}

bool UploadSource::grew() const {
  char extra = 0;
  auto more = read_some(fd_.get(), &extra, 1);
  return !more || *more > 0;
}

}  // namespace app::workspace
