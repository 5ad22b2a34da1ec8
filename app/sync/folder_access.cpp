/*
 * Walks from a synced folder's root to the folder holding a file, then inspects, compares, hashes,
 * moves or re-modes files by single names relative to that open descriptor. FolderAccess::open
 * yields the root, parent_of descends one name at a time, and the free functions take the
 * OpenedFolder it returns, directly or inside a FileAt. A FileAt only refers to its folder, so the
 * OpenedFolder must outlive it. Reads of content go through open_regular, which refuses links and
 * anything that is not a regular file. Failures come back as text or errno values, except in
 * remove_private_folder, which reports nothing.
 */
#include "app/sync/folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "base/sha256.h"

namespace app::sync {
namespace {

std::string system_text(int error) { return std::strerror(error); }

std::expected<base::UniqueFd, int> open_folder_at(int parent, const std::string& name) {
  base::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  return fd;
}

// Reads up to `size` bytes, fewer only at the end of the file.
std::expected<std::size_t, int> read_full(int fd, char* into, std::size_t size) {
  // read() may return less than asked before the end, so the loop goes on until the buffer is
  // full. same_content and digest_of rely on this: to them a short count means the end of the
  // file.
  std::size_t got = 0;
  while (got < size) {
    const auto n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The regular file, opened for reading without following a link.
std::expected<base::UniqueFd, std::string> open_regular(const FileAt& file) {
  base::UniqueFd fd(::openat(file.folder.fd.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("cannot read {}: {}", file.name, system_text(errno)));
  struct stat info {};
  // The type is checked on the descriptor, not the name, so the answer holds for the very file
  // that is read later, even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("{} is not a file", file.name));
  return fd;
}

}  // namespace

mode_t new_file_mode() {
  // Read from the process's status: asking umask() for it would change it for a moment
  // under the other threads' feet.
  unsigned mask = 077;  // unreadable: as private as can be
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    constexpr std::string_view key = "Umask:";
    if (!line.starts_with(key)) continue;
    const auto digits = line.find_first_not_of(" \t", key.size());
    unsigned read = 0;
    if (digits != std::string::npos &&
        std::from_chars(line.data() + digits, line.data() + line.size(), read, 8).ec == std::errc()) {
      mask = read;
    }
    break;
  }
  // The mask is parsed as octal: "0022" gives 0666 & ~022 = 0644. When no mask could be read, 077
  // leaves 0600.
  return static_cast<mode_t>(0666 & ~mask);
}

LocalState local_state_of(const struct stat& info) {
  const std::int64_t seconds = info.st_mtim.tv_sec;
  // Both parts become 0 before 1970: half a second before it is stored as -1 s plus 500000000 ns,
  // and keeping the nanoseconds would give a time after 1970.
  return {.size = info.st_size, .mtime_s = seconds < 0 ? 0 : seconds, .mtime_ns = seconds < 0 ? 0 : info.st_mtim.tv_nsec};
}

std::expected<FolderAccess, std::string> FolderAccess::open(const std::filesystem::path& root) {
  base::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("cannot open the folder {}: {}", root.string(), system_text(errno)));
  return FolderAccess(std::move(fd), root);
}

std::expected<std::optional<OpenedFolder>, std::string> FolderAccess::parent_of(const std::vector<std::string>& names,
                                                                               bool create) const {
  // The walk owns a duplicate, so replacing or returning it leaves the root's descriptor open for
  // later calls. With a single name the loop does not run and the root itself is the answer.
  base::UniqueFd current(::dup(fd_.get()));
  if (!current) return std::unexpected(system_text(errno));
  std::filesystem::path path = root_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& name = names[i];
    auto next = open_folder_at(current.get(), name);
    if (!next && next.error() == ENOENT && create) {
      // EEXIST is accepted because another process may have made the name since the failed open.
      // The second open, which follows no link either, decides whether it is usable.
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(fmt::format("cannot make the folder {}: {}", (path / name).string(), system_text(errno)));
      }
      next = open_folder_at(current.get(), name);
    }
    if (!next && next.error() == ENOENT && !create) return std::nullopt;
    if (!next) {
      // Opening a link with O_NOFOLLOW and O_DIRECTORY may fail with either code, as may a plain
      // file with ENOTDIR. The look at the entry only picks the wording; the walk is refused both
      // ways.
      if (next.error() == ELOOP || next.error() == ENOTDIR) {
        struct stat info {};
        const bool link = ::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        return std::unexpected(link ? fmt::format("{} is a symbolic link; nothing is written through it", (path / name).string())
                                    : fmt::format("{} is not a folder", (path / name).string()));
      }
      return std::unexpected(fmt::format("cannot open the folder {}: {}", (path / name).string(), system_text(next.error())));
    }
    current = std::move(*next);
    path /= name;
  }
  return OpenedFolder{std::move(current), std::move(path)};
}

std::expected<Entry, std::string> entry_at(const OpenedFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Entry{};
    return std::unexpected(system_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return Entry{.kind = Entry::Kind::other, .state = {}};
  return Entry{.kind = Entry::Kind::file, .state = local_state_of(info), .mode = info.st_mode & 0777};
}

std::expected<std::vector<std::string>, std::string> names_in(const OpenedFolder& folder) {
  // The listing reads its own descriptor: the folder's stays where it is.
  const auto failed = [&](int error) {
    return std::unexpected(fmt::format("cannot list {}: {}", folder.path.string(), system_text(error)));
  };
  // Opening "." gives a separate read position; a dup() would share it with the folder's
  // descriptor, and a second listing would start where the first ended.
  const int fd = ::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  std::vector<std::string> names;
  // readdir() returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared before the loop and saved before closedir() can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return failed(error);
  return names;
}

std::expected<void, int> move_file(const FileAt& from, const FileAt& to, bool replace) {
  // With RENAME_NOREPLACE the kernel tests and renames in one step, so a file that appears at the
  // target just before the move is not overwritten.
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(from.folder.fd.get(), from.name.c_str(), to.folder.fd.get(), to.name.c_str(), flags) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

std::expected<void, std::string> set_mode(const FileAt& file, mode_t mode) {
  // Going through a descriptor keeps the change off a link's target. The file must be readable by
  // this user, since it is opened for reading.
  auto fd = open_regular(file);
  if (!fd) return std::unexpected(fd.error());
  if (::fchmod(fd->get(), mode) != 0) return std::unexpected(fmt::format("cannot set the mode of {}: {}", file.name, system_text(errno)));
  return {};
}

std::expected<bool, std::string> same_content(const FileAt& a, const FileAt& b) {
  auto first = open_regular(a);
  if (!first) return std::unexpected(first.error());
  auto second = open_regular(b);
  if (!second) return std::unexpected(second.error());
  struct stat one {};
  struct stat two {};
  if (::fstat(first->get(), &one) != 0 || ::fstat(second->get(), &two) != 0) return std::unexpected(system_text(errno));
  if (one.st_size != two.st_size) return false;
  std::array<char, 64 * 1024> left{};
  std::array<char, 64 * 1024> right{};
  while (true) {
    auto got_left = read_full(first->get(), left.data(), left.size());
    auto got_right = read_full(second->get(), right.data(), right.size());
    if (!got_left || !got_right) return std::unexpected(system_text(!got_left ? got_left.error() : got_right.error()));
    // The counts are compared again because either file may have changed length since the size
    // check; equal counts also keep memcmp within the bytes just read.
    if (*got_left != *got_right || std::memcmp(left.data(), right.data(), *got_left) != 0) return false;
    // A file of exactly 64 KiB takes a second round, in which both sides read 0 bytes and match.
    if (*got_left < left.size()) return true;
  }
}

std::expected<std::string, std::string> digest_of(const FileAt& file) {
  auto fd = open_regular(file);
  if (!fd) return std::unexpected(fd.error());
  base::sha256::Hasher hasher;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    auto got = read_full(fd->get(), buffer.data(), buffer.size());
    if (!got) return std::unexpected(fmt::format("cannot read {}: {}", file.name, system_text(got.error())));
    // The last, short block is hashed before the loop ends; an empty file adds nothing and gets
    // the digest of no bytes.
    hasher.update(std::string_view(buffer.data(), *got));
    if (*got < buffer.size()) return hasher.finish_hex();
  }
}

std::expected<OpenedFolder, std::string> make_private_folder(const OpenedFolder& parent, const std::string& name) {
  const auto path = parent.path / name;
  // The mode is given at creation, so there is no moment when others could enter. A name already
  // taken fails here, so an existing folder is never adopted.
  if (::mkdirat(parent.fd.get(), name.c_str(), 0700) != 0) {
    return std::unexpected(fmt::format("cannot make the folder {}: {}", path.string(), system_text(errno)));
  }
  auto opened = open_folder_at(parent.fd.get(), name);
  if (!opened) {
    (void)::unlinkat(parent.fd.get(), name.c_str(), AT_REMOVEDIR);
    return std::unexpected(fmt::format("cannot open the folder {}: {}", path.string(), system_text(opened.error())));
  }
  return OpenedFolder{std::move(*opened), path};
}

void remove_private_folder(int parent_fd, const std::string& name) {
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the stream owns the descriptor and closedir() closes it; only the other branch may
  // close it directly.
  if (DIR* dir = ::fdopendir(fd)) {
    while (const dirent* entry = ::readdir(dir)) {
      struct stat info {};
      // Only regular files are unlinked. A subfolder or link stays, which makes the final
      // AT_REMOVEDIR fail and keeps the folder.
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        (void)::unlinkat(fd, entry->d_name, 0);
      }
    }
    ::closedir(dir);
  } else {
    ::close(fd);
  }
  (void)::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace app::sync
