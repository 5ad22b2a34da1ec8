// A small file (a repository's configuration, its HEAD) read whole, as one read of what it
// holds now.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace tool::shell {

// The whole of `path`, opened with `open_flags` added to O_RDONLY | O_CLOEXEC; the error
// is the errno of what failed, EFBIG when it holds more than `limit` bytes.
std::expected<std::string, int> read_small_file(const std::string& path, std::size_t limit, int open_flags = 0);

}  // namespace tool::shell
