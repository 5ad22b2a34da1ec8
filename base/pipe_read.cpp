/*
 * Reads a non-blocking pipe in pieces and closes it at its end or on error; `read_buffered`
 * repeats `read_available` up to a fixed budget.
 */
#include "base/pipe_read.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace base {

namespace {

constexpr std::size_t kDefaultPipeCapacity = 64 * 1024;  // Linux's, when the pipe does not say

}  // namespace

std::size_t read_available(UniqueFd& pipe, std::span<char> buffer, const PipeSink& sink) {
  // `buffer` must not be empty: a zero-length read returns 0, which counts as the end and closes
  // the pipe.
  const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (got <= 0) {
    pipe.reset();
    return 0;
  }
  sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  return static_cast<std::size_t>(got);
}

void read_buffered(UniqueFd& pipe, std::span<char> buffer, const PipeSink& sink) {
  if (!pipe.is_open()) return;
  const int capacity = ::fcntl(pipe.get(), F_GETPIPE_SZ);
  std::size_t left = capacity > 0 ? static_cast<std::size_t>(capacity) : kDefaultPipeCapacity;
  while (left > 0 && pipe.is_open()) {
    // Capping the read at `left` keeps the total within the budget: 65536 bytes with a 4096-byte
    // buffer is 16 full reads.
    const std::size_t got = read_available(pipe, buffer.first(std::min(buffer.size(), left)), sink);
    if (got == 0) return;
    left -= std::min(left, got);
  }
}

}  // namespace base
