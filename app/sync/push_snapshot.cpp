/*
 * Copies a file into a staging folder while hashing the same bytes, and accepts the copy only if
 * the source's version is the same before and after the read. A PushSnapshot owns the copy's path
 * from before the copy is created, so an early return deletes it, and a caller has the copy only
 * as long as it keeps the object. The sweep removes every regular file in a staging folder, so it
 * must not run while a snapshot there is in use.
 */
#include "app/sync/push_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/file_version.h"
#include "base/sha256.h"
#include "base/unique_fd.h"
#include "base/uuid.h"

namespace app::sync {
namespace {

constexpr std::size_t kSnapshotPiece = 1024 * 1024;

SnapshotMiss snapshot_miss(SnapshotMiss::Kind kind, LocalState state = {}, std::string reason = {}) {
  return {kind, state, std::move(reason)};
}

// `folder` and those above it that are missing, each new one private to this user.
std::expected<void, std::string> make_private_folders(const std::filesystem::path& folder) {
  struct stat info {};
  // The recursion ends at a folder that exists: for /a/b/c with only /a there, b is made first,
  // then c.
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  if (const auto up = folder.parent_path(); !up.empty() && up != folder) {
    if (auto made = make_private_folders(up); !made) return made;
  }
  // Another thread or process may make the folder after the look above, so EEXIST is no failure.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot make the folder {}: {}", folder.string(), std::strerror(errno)));
  }
  return {};
}

std::expected<void, int> write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One write may take only part: if 600 of 1000 bytes go, the next turn sends the other 400.
    const auto put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace

// The exchange leaves the moved-from path empty, which tells its destructor to unlink nothing; a
// plain move would not promise that.
PushSnapshot::PushSnapshot(PushSnapshot&& other) noexcept
    : path_(std::exchange(other.path_, {})), state_(other.state_), sha256_(std::move(other.sha256_)) {}

PushSnapshot::~PushSnapshot() {
  if (!path_.empty()) (void)::unlink(path_.c_str());
}

std::expected<PushSnapshot, SnapshotMiss> take_push_snapshot(const FileAt& file, const std::filesystem::path& staging,
                                                             std::int64_t limit) {
  using Kind = SnapshotMiss::Kind;
  // All reading goes through this one descriptor, so a file renamed over the name meanwhile cannot
  // mix into the copy.
  const base::UniqueFd source(::openat(file.folder.fd.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source) {
    // A link in its place is not synced either.
    if (errno == ENOENT || errno == ELOOP) return std::unexpected(snapshot_miss(Kind::gone));
    return std::unexpected(snapshot_miss(Kind::failed, {}, fmt::format("cannot read {}: {}", file.name, std::strerror(errno))));
  }
  const auto before = base::file_version::look(source.get());
  if (!before) return std::unexpected(snapshot_miss(Kind::failed, {}, std::strerror(before.error())));
  if (!S_ISREG(before->info.st_mode)) return std::unexpected(snapshot_miss(Kind::gone));
  const LocalState state = local_state_of(before->info);
  // A file of exactly `limit` bytes still passes.
  if (state.size > limit) return std::unexpected(snapshot_miss(Kind::too_large, state));
  if (!before->settled) return std::unexpected(snapshot_miss(Kind::changing, state));

  if (!staging.is_absolute()) {
    return std::unexpected(snapshot_miss(Kind::failed, state, "there is no private folder to keep the copy to send in"));
  }
  if (auto made = make_private_folders(staging); !made) return std::unexpected(snapshot_miss(Kind::failed, state, made.error()));
  // Built before the open, so every return below removes the copy, even a half-written one.
  PushSnapshot snapshot(staging / ("push-" + base::uuid_v4()), state);
  const base::UniqueFd copy(::open(snapshot.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!copy) {
    // Saved first, as building the message may change errno.
    const int error = errno;
    return std::unexpected(snapshot_miss(Kind::failed, state, std::string("cannot make the copy to send: ") + std::strerror(error)));
  }
  base::sha256::Hasher hasher;
  std::string buffer(kSnapshotPiece, '\0');
  while (true) {
    const auto got = ::read(source.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(snapshot_miss(Kind::failed, state, fmt::format("cannot read {}: {}", file.name, std::strerror(errno))));
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    if (auto written = write_whole(copy.get(), piece); !written) {
      return std::unexpected(snapshot_miss(Kind::failed, state, std::string("cannot make the copy to send: ") + std::strerror(written.error())));
    }
    hasher.update(piece);
  }
  const auto after = base::file_version::look(source.get());
  // A write during the loop could leave the copy half old and half new, so a differing version
  // discards it.
  if (!after || !base::file_version::same_version(before->info, after->info)) {
    return std::unexpected(snapshot_miss(Kind::changing, state));
  }
  snapshot.sha256_ = hasher.finish_hex();
  return snapshot;
}

void sweep_push_snapshots(const std::filesystem::path& staging) {
  const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  // On failure the descriptor is still ours to close; on success closedir closes it, so fd serves
  // the loop until then.
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    // "." and ".." are folders, so this test passes over them too.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      (void)::unlinkat(fd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace app::sync
