// A small file (a repository's configuration, its HEAD) read whole, as one read of what it
// holds now.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace tool::shell {

// The whole of the file `fd` is open on, read from its start without moving its offset
// (a descriptor another process shares keeps its place); the error is the errno of what
// failed, EFBIG when it holds more than `limit` bytes, ESPIPE when it is no file to read
// from its start (a pipe).
std::expected<std::string, int> read_small_descriptor(int fd, std::size_t limit);

// The whole of `path`, opened with `open_flags` added to O_RDONLY | O_CLOEXEC; errors as
// read_small_descriptor's.
std::expected<std::string, int> read_small_file(const std::string& path, std::size_t limit, int open_flags = 0);

}  // namespace tool::shell
