#include "base/file_version.h"

#include <time.h>

#include <cerrno>
#include <tuple>

namespace base::file_version {
namespace {

auto time_key(const timespec& time) { return std::tie(time.tv_sec, time.tv_nsec); }

}  // namespace

std::expected<Look, int> look(int fd) {
  // The clock first: a write after this reading is stamped with this tick or a later one,
  // so it moves a change time older than this tick.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  Look found;
  if (::fstat(fd, &found.info) != 0) return std::unexpected(errno);
  found.settled = time_key(found.info.st_ctim) < time_key(now);
  return found;
}

bool same_version(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && time_key(before.st_mtim) == time_key(after.st_mtim) &&
         time_key(before.st_ctim) == time_key(after.st_ctim);
}

}  // namespace base::file_version
