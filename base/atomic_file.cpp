/*
 * Replaces a file by filling a temp file in the target's folder and renaming it over the target.
 * begin() picks the temp name and opens it, write() may run many times, and commit() syncs the
 * content, renames, then syncs the folder; write_file_atomic runs that sequence once. The writer
 * owns the descriptor in fd_ and the name in temp_, and each is emptied when it is given up, so
 * discard() can run at any point and more than once.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.h"

namespace base {
namespace {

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
  // Walks up to the first folder that exists: for /a/b/c with only /a present, `missing` holds
  // /a/b/c, then /a/b, and the loop below makes them in reverse. A relative path ends at the empty
  // path.
  for (auto at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) break;
    if (errno != ENOENT) return failure("cannot inspect folder", at, errno);
    missing.push_back(at);
    // The root is its own parent, so without this stop the walk could circle there.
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

// Keeps the temp file in the target's own folder, since rename cannot cross file systems. For
// /a/conf it gives /a/.conf.tmp- and 16 hex digits, from a generator each thread seeds for itself
// and so needs no lock.
std::filesystem::path temp_name_beside(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return target.parent_path() /
         fmt::format(".{}.tmp-{:016x}", target.filename().string(), generator());
}

std::expected<void, AtomicWriteError> write_all(int fd, std::string_view bytes,
                                                const std::filesystem::path& temp) {
  // write may take fewer bytes than offered, so the view shrinks by what was taken until nothing
  // is left; an interrupted call is repeated.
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
  auto writer = AtomicFileWriter::begin(path, mode, options);
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
}

std::expected<AtomicFileWriter, AtomicWriteError> AtomicFileWriter::begin(const std::filesystem::path& path,
                                                                          mode_t mode,
                                                                          const AtomicWriteOptions& options) {
  if (!path.has_filename()) return failure("no file name in", path, EINVAL);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (options.create_parents_mode) {
    if (auto created = create_parents(folder, *options.create_parents_mode); !created) {
      return std::unexpected(std::move(created.error()));
    }
  }

  constexpr int attempts = 16;
  std::filesystem::path temp;
  int raw_fd = -1;
  // O_EXCL refuses a name already in use, and only that refusal leads to another random name, 16
  // tries at most. Any other error is returned at once.
  for (int attempt = 0; attempt < attempts && raw_fd < 0; ++attempt) {
    temp = temp_name_beside(path);
    // Created with the final mode: the umask can only narrow it, never widen it.
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (raw_fd < 0 && errno != EEXIST) return failure("cannot create temp file", temp, errno);
  }
  if (raw_fd < 0) return failure("cannot create temp file", temp, EEXIST);
  // From here the writer owns the descriptor and the temp file, so a failing fchmod below closes
  // and removes them on return. The fchmod puts back mode bits the umask took away at open.
  AtomicFileWriter writer(path, temp, raw_fd);
  if (::fchmod(raw_fd, mode) != 0) return failure("cannot set mode of temp file", temp, errno);
  return writer;
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, {})), fd_(std::exchange(other.fd_, -1)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
}

std::expected<void, AtomicWriteError> AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return failure("cannot write temp file", temp_, EBADF);
  return write_all(fd_, bytes, temp_);
}

std::expected<void, AtomicWriteError> AtomicFileWriter::commit() {
  if (fd_ < 0) return failure("cannot commit", path_, EBADF);
  auto fail = [&](std::string_view step, const std::filesystem::path& at, int error) {
    discard();
    return failure(step, at, error);
  };
  // The content must be on disk before the rename; otherwise a crash could leave the target's name
  // on an empty or partial file.
  if (::fsync(fd_) != 0) return fail("cannot sync temp file", temp_, errno);
  // fd_ is emptied before the result is known: after a failed close the number may already belong
  // to another open file, so discard() must not close it again.
  if (::close(std::exchange(fd_, -1)) != 0) return fail("cannot close temp file", temp_, errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail("cannot replace", path_, errno);
  temp_.clear();
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
  return sync_folder(folder);
}

}  // namespace base
