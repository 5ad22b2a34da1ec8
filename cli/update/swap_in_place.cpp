/*
 * Writes the new program beside the old one, then renames it over the old path. Staging in the
 * same folder keeps the rename within one file system, which `rename` requires.
 */
#include "cli/update/swap_in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/unique_fd.h"

namespace tool::update {

namespace fs = std::filesystem;

fs::path staged_path(const fs::path& binary) { return fs::path(binary.native() + ".kestrelon-update.tmp"); }

std::expected<fs::path, std::string> stage_update(const fs::path& binary, std::string_view bytes) {
  const fs::path staged = staged_path(binary);
  if (auto written = base::write_file_atomic(staged, bytes, 0755); !written) {
    return std::unexpected(fmt::format("write tmp update: {}", written.error().message));
  }
  return staged;
}

std::expected<void, std::string> commit_update(const fs::path& staged, const fs::path& binary) {
  if (std::rename(staged.c_str(), binary.c_str()) != 0) {
    // Saved first, because the removal below can overwrite `errno`.
    const int error = errno;
    std::error_code ignored;
    fs::remove(staged, ignored);
    return std::unexpected(fmt::format("rename update into place: {}", std::strerror(error)));
  }
  // The rename itself must survive a crash too.
  const base::UniqueFd folder(::open(binary.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is dropped: the new binary is already in place, so a failed sync can no longer
  // refuse the update.
  if (folder) (void)::fsync(folder.get());
  return {};
}

}  // namespace tool::update
