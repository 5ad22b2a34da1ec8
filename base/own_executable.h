// Where a running program's file is. The kernel names a running image by the path it was
// started from, with " (deleted)" appended once that file has been removed or replaced
// (an upgrade renames a new build over it); the path then names the new build, which is
// what a restart or a self-update wants to find.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <system_error>

namespace base {

// The program file of process `pid`, without the " (deleted)" the kernel appends to a
// replaced file. A program whose file name really ends in " (deleted)" keeps it.
std::expected<std::filesystem::path, std::error_code> executable_of(pid_t pid);

// The same for this process.
std::expected<std::filesystem::path, std::error_code> own_executable();

}  // namespace base
