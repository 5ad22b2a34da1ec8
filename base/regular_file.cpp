/*
 * Reads a regular file through one descriptor and holds the total to the size taken when it was
 * opened. RegularFile::open checks the type and records that size; each read then counts towards
 * it, and the one that reaches it also probes for a byte beyond. read_whole loops over read until
 * it returns 0, so it inherits both checks.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace base {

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

std::expected<RegularFile, std::string> RegularFile::open(const std::filesystem::path& path) {
  // O_NOCTTY matters because the type is known only after opening: a terminal named here must not
  // become the controlling one before it is refused.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::unexpected(std::strerror(errno));
  struct stat info {};
  // Asking the descriptor, not the path, ties type and size to the file actually opened, even if
  // the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  return RegularFile(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

std::expected<std::size_t, std::string> RegularFile::read(char* buffer, std::size_t capacity) {
  // Clipping to what is left keeps read_ at or below size_, so the unsigned subtraction cannot
  // wrap.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size_ - read_));
  std::size_t got = 0;
  if (want > 0) {
    auto some = read_some(fd_.get(), buffer, want);
    if (!some) return some;
    if (*some == 0) return std::unexpected(std::string(kChanged));
    got = *some;
    read_ += got;
  }
  // At the announced end, once: a byte beyond it means the size did not tell the truth.
  if (read_ == size_ && !end_checked_) {
    end_checked_ = true;
    char extra = 0;
    auto beyond = read_some(fd_.get(), &extra, 1);
    if (!beyond) return std::unexpected(std::move(beyond.error()));
    if (*beyond > 0) return std::unexpected(std::string(kChanged));
  }
  return got;
}

std::optional<std::filesystem::path> RegularFile::resolved_path() const {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
  // unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/') return std::nullopt;
  return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(n)));
}

std::expected<std::string, std::string> read_whole(RegularFile& file, std::uint64_t limit) {
  if (file.size() > limit) {
    return std::unexpected("file too large to preview: " + std::to_string(file.size()) + " bytes, the limit is " +
                           std::to_string(limit));
  }
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  std::size_t at = 0;
  for (;;) {
    // Once the buffer is full the capacity passed is 0, and read returns 0, which ends the loop.
    auto got = file.read(bytes.data() + at, bytes.size() - at);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return bytes;
    at += *got;
  }
}

}  // namespace base
