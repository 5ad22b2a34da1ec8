#include "cli/shell/file_gate/checked_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/shell/file_gate/path_resolve.h"

namespace tool::shell {

namespace {

std::string system_error(std::string_view what, int error) {
  if (error == ELOOP) return std::string(what) + ": a symbolic link is in the way";
  return std::string(what) + ": " + std::strerror(error);
}

// Walks `parts` from "/" as folders, following no link; O_PATH descriptors.
std::expected<base::UniqueFd, std::string> walk_folders(const std::vector<std::string_view>& parts, std::size_t count) {
  base::UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return std::unexpected(system_error("open /", errno));
  for (std::size_t k = 0; k < count; ++k) {
    const std::string name(parts[k]);
    if (name == "." || name == "..") return std::unexpected("path is not resolved: " + name);
    base::UniqueFd next(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // O_PATH|O_NOFOLLOW opens a link itself; O_DIRECTORY then fails with ENOTDIR.
      const int error = errno;
      struct stat info {};
      if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return std::unexpected(system_error("open " + name, ELOOP));
      }
      return std::unexpected(system_error("open " + name, error));
    }
    current = std::move(next);
  }
  return current;
}

std::expected<void, std::string> check_same_path(int fd, std::string_view expected) {
  auto now = path_of(fd);
  if (!now) return std::unexpected(now.error());
  if (*now != expected) return std::unexpected("the file moved while it was opened (now " + *now + ")");
  return {};
}

// Walks `parts` from "/" like walk_folders, making each missing folder in the one above.
std::expected<base::UniqueFd, std::string> walk_making_folders(const std::vector<std::string_view>& parts,
                                                               mode_t mode) {
  base::UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return std::unexpected(system_error("open /", errno));
  std::string at;
  for (const auto part : parts) {
    const std::string name(part);
    if (name == "." || name == "..") return std::unexpected("path is not resolved: " + name);
    at += "/" + name;
    const auto open_next = [&] {
      return base::UniqueFd(::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    base::UniqueFd next = open_next();
    if (!next && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
        return std::unexpected(system_error("make " + at, errno));
      }
      next = open_next();
    }
    if (!next) {
      const int error = errno;
      struct stat info {};
      const bool link =
          ::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      return std::unexpected(system_error("open " + at, link ? ELOOP : error));
    }
    // The folder opened must stand at its path now: one moved in from elsewhere, or
    // below an ancestor that was swapped meanwhile, is not where the decision was made.
    if (auto same = check_same_path(next.get(), at); !same) return std::unexpected(same.error());
    current = std::move(next);
  }
  return current;
}

// An O_PATH descriptor cannot hold new files; reopens it as a real folder descriptor.
std::expected<base::UniqueFd, std::string> usable_folder(const base::UniqueFd& folder, std::string_view expected) {
  base::UniqueFd usable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!usable) return std::unexpected(system_error("open folder", errno));
  if (auto same = check_same_path(usable.get(), expected); !same) return std::unexpected(same.error());
  return usable;
}

}  // namespace

std::expected<std::string, std::string> path_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return std::unexpected(system_error("readlink " + link, errno));
  if (static_cast<std::size_t>(length) >= buffer.size()) return std::unexpected(std::string("path too long"));
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

std::expected<CheckedFile, std::string> open_checked_file(std::string_view resolved_path) {
  const auto parts = path_components(resolved_path);
  if (parts.empty()) return std::unexpected(std::string("not a regular file"));
  auto folder = walk_folders(parts, parts.size() - 1);
  if (!folder) return std::unexpected(folder.error());
  const std::string leaf(parts.back());
  // Non-blocking for the open only: a FIFO must not hang the open.
  base::UniqueFd fd(::openat(folder->get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::unexpected(system_error("open " + leaf, errno));
  CheckedFile file{std::move(fd), {}};
  if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(system_error("stat " + leaf, errno));
  if (!S_ISREG(file.info.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (::fcntl(file.fd.get(), F_SETFL, ::fcntl(file.fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return std::unexpected(system_error("fcntl", errno));
  }
  if (auto same = check_same_path(file.fd.get(), resolved_path); !same) return std::unexpected(same.error());
  return file;
}

std::expected<base::UniqueFd, std::string> open_checked_folder(std::string_view resolved_folder) {
  const auto parts = path_components(resolved_folder);
  auto folder = walk_folders(parts, parts.size());
  if (!folder) return std::unexpected(folder.error());
  return usable_folder(*folder, parts.empty() ? "/" : resolved_folder);
}

std::expected<base::UniqueFd, std::string> make_checked_folder(std::string_view resolved_folder, mode_t mode) {
  const auto parts = path_components(resolved_folder);
  auto folder = walk_making_folders(parts, mode);
  if (!folder) return std::unexpected(folder.error());
  return usable_folder(*folder, parts.empty() ? "/" : resolved_folder);
}

}  // namespace tool::shell
