#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace base {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing is a step that can fail (deferred write errors), so it is reported.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Removes the temp file unless the rename consumed it.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

std::unexpected<AtomicWriteError> failure(std::string_view step, const std::filesystem::path& path,
                                          int error) {
  const std::error_code code(error, std::generic_category());
  return std::unexpected(AtomicWriteError{
      code, fmt::format("{} {}: {}", step, path.string(), code.message())});
}

std::expected<void, AtomicWriteError> sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return failure("cannot open folder", folder, errno);
  if (::fsync(fd.get()) != 0) return failure("cannot sync folder", folder, errno);
  return {};
}

// Creates each missing folder from the outermost down, fixing its mode against the
// umask and syncing its parent so the new entry survives a crash.
std::expected<void, AtomicWriteError> create_parents(const std::filesystem::path& folder,
                                                     mode_t mode) {
  std::vector<std::filesystem::path> missing;
  for (auto at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) break;
    if (errno != ENOENT) return failure("cannot inspect folder", at, errno);
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else: theirs to set up
      return failure("cannot create folder", *it, errno);
    }
    if (::chmod(it->c_str(), mode) != 0) return failure("cannot set mode of folder", *it, errno);
    const auto parent = it->parent_path();
    if (auto synced = sync_folder(parent.empty() ? "." : parent); !synced) return synced;
  }
  return {};
}

std::filesystem::path temp_name_beside(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return target.parent_path() /
         fmt::format(".{}.tmp-{:016x}", target.filename().string(), generator());
}

std::expected<void, AtomicWriteError> write_all(int fd, std::string_view bytes,
                                                const std::filesystem::path& temp) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure("cannot write temp file", temp, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes, mode_t mode,
                                                        const AtomicWriteOptions& options) {
  if (!path.has_filename()) return failure("no file name in", path, EINVAL);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (options.create_parents_mode) {
    if (auto created = create_parents(folder, *options.create_parents_mode); !created) {
      return created;
    }
  }

  constexpr int attempts = 16;
  std::filesystem::path temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < attempts && raw_fd < 0; ++attempt) {
    temp = temp_name_beside(path);
    // Created with the final mode: the umask can only narrow it, never widen it.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (raw_fd < 0 && errno != EEXIST) return failure("cannot create temp file", temp, errno);
  }
  if (raw_fd < 0) return failure("cannot create temp file", temp, EEXIST);
  UniqueFd fd(raw_fd);
  TempFileGuard guard(temp);

  if (::fchmod(fd.get(), mode) != 0) return failure("cannot set mode of temp file", temp, errno);
  if (auto written = write_all(fd.get(), bytes, temp); !written) return written;
  if (::fsync(fd.get()) != 0) return failure("cannot sync temp file", temp, errno);
  if (fd.close() != 0) return failure("cannot close temp file", temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failure("cannot replace", path, errno);
  guard.release();
  return sync_folder(folder);
}

}  // namespace base
