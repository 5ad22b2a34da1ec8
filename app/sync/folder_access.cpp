#include "app/sync/folder_access.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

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

}  // namespace

LocalState local_state_of(const struct stat& info) {
  const std::int64_t seconds = info.st_mtim.tv_sec;
  return {.size = info.st_size, .mtime_s = seconds < 0 ? 0 : seconds, .mtime_ns = seconds < 0 ? 0 : info.st_mtim.tv_nsec};
}

std::expected<FolderAccess, std::string> FolderAccess::open(const std::filesystem::path& root) {
  base::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("cannot open the folder {}: {}", root.string(), system_text(errno)));
  return FolderAccess(std::move(fd), root);
}

std::expected<std::optional<OpenedFolder>, std::string> FolderAccess::parent_of(const std::vector<std::string>& names,
                                                                               bool create) const {
  base::UniqueFd current(::dup(fd_.get()));
  if (!current) return std::unexpected(system_text(errno));
  std::filesystem::path path = root_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& name = names[i];
    auto next = open_folder_at(current.get(), name);
    if (!next && next.error() == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(fmt::format("cannot make the folder {}: {}", (path / name).string(), system_text(errno)));
      }
      next = open_folder_at(current.get(), name);
    }
    if (!next && next.error() == ENOENT && !create) return std::nullopt;
    if (!next) {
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
  return Entry{.kind = Entry::Kind::file, .state = local_state_of(info)};
}

std::expected<void, int> move_within(const OpenedFolder& folder, const std::string& from, const std::string& to,
                                     bool replace) {
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(folder.fd.get(), from.c_str(), folder.fd.get(), to.c_str(), flags) != 0) return std::unexpected(errno);
  return {};
}

std::expected<bool, std::string> same_content(const OpenedFolder& folder, const std::string& a, const std::string& b) {
  const base::UniqueFd first(::openat(folder.fd.get(), a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!first) return std::unexpected(fmt::format("cannot read {}: {}", a, system_text(errno)));
  const base::UniqueFd second(::openat(folder.fd.get(), b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!second) return std::unexpected(fmt::format("cannot read {}: {}", b, system_text(errno)));
  struct stat one {};
  struct stat two {};
  if (::fstat(first.get(), &one) != 0 || ::fstat(second.get(), &two) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(one.st_mode) || !S_ISREG(two.st_mode)) return false;
  if (one.st_size != two.st_size) return false;
  std::array<char, 64 * 1024> left{};
  std::array<char, 64 * 1024> right{};
  while (true) {
    auto got_left = read_full(first.get(), left.data(), left.size());
    auto got_right = read_full(second.get(), right.data(), right.size());
    if (!got_left || !got_right) return std::unexpected(system_text(!got_left ? got_left.error() : got_right.error()));
    if (*got_left != *got_right || std::memcmp(left.data(), right.data(), *got_left) != 0) return false;
    if (*got_left < left.size()) return true;
  }
}

void remove_file(const OpenedFolder& folder, const std::string& name) { (void)::unlinkat(folder.fd.get(), name.c_str(), 0); }

}  // namespace app::sync
