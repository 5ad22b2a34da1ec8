// Reading a child's output pipe without blocking: one read as it comes, and what is left
// in it once the child is over.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "base/unique_fd.h"

namespace base {

using PipeSink = std::function<void(std::string_view)>;

// Reads once from a non-blocking pipe into `buffer` and hands the bytes to `sink`: the
// count read, 0 when none were there. Closes the pipe at its end or on a read error.
std::size_t read_available(UniqueFd& pipe, std::span<char> buffer, const PipeSink& sink);

// Reads what the pipe holds now, at most one pipe's capacity, so a writer that goes on
// cannot keep the reader here.
void read_buffered(UniqueFd& pipe, std::span<char> buffer, const PipeSink& sink);

}  // namespace base
