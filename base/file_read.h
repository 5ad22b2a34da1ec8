// Whole-file reading that answers a failed read as an error. A stream iterator throws
// instead when a read fails (a directory, a device error, a process's /proc file that
// went away between open and read), which would end a caller that only checks the stream.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace base {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& file);

}  // namespace base
