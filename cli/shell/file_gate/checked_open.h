// Opening what the file gate decided on, and nothing else: every component of the
// resolved path is walked with O_NOFOLLOW, so a symbolic link swapped in after the
// decision makes the open fail instead of leading elsewhere, and what was opened is
// checked again through /proc/self/fd before it is used.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace tool::shell {

struct CheckedFile {
  base::UniqueFd fd;
  struct stat info {};
};

// An existing regular file, opened for reading (blocking mode, close-on-exec).
std::expected<CheckedFile, std::string> open_checked_file(std::string_view resolved_path);

// The folder a new file goes into, as a descriptor for openat/renameat: a temporary
// is created in it and renamed over the leaf, so no link at the leaf is followed.
std::expected<base::UniqueFd, std::string> open_checked_folder(std::string_view resolved_folder);

// The same, making the folders that are missing with `mode`: each is made inside the
// descriptor of the one above it (never by path) and opened without following a link,
// and every descriptor of the walk is checked to still stand at its path before the
// next step, so a folder swapped for a link meanwhile stops the walk there.
std::expected<base::UniqueFd, std::string> make_checked_folder(std::string_view resolved_folder, mode_t mode);

// The path a descriptor refers to now.
std::expected<std::string, std::string> path_of(int fd);

}  // namespace tool::shell
