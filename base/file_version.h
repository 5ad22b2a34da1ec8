// Telling whether an open file held still while it was read. Every write moves a file's
// change time, which nobody can set back, so a file whose size and times are the same
// after the last read as before the first was not written in between. One exception: the
// file system stamps times from a clock that moves in ticks, and a write in the same tick
// as the change before it leaves every time as it is. A file changed in the tick still
// running is therefore not settled yet: nothing read from it now can be trusted to stay
// one version.
#pragma once

#include <sys/stat.h>

#include <expected>

namespace base::file_version {

struct Look {
  struct stat info {};
  bool settled = false;  // last changed in an earlier tick than the one running
};

// The open file's state, or the errno of its fstat.
std::expected<Look, int> look(int fd);

// The same size, modification time and change time: no write came between the two looks.
bool same_version(const struct stat& before, const struct stat& after);

}  // namespace base::file_version
