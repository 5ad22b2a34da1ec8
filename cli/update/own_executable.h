// The running program's own file, and starting it again in this process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tool::update {

// The absolute path of the running executable with symbolic links resolved.
std::expected<std::filesystem::path, std::string> own_executable();

// The process's arguments after the program name, as it was started.
std::vector<std::string> own_arguments();

// Replaces the process with `binary`, given `binary` as its first argument followed by
// `args`, and the current environment; the process id stays. Returns only on failure.
std::error_code reexec(const std::filesystem::path& binary, const std::vector<std::string>& args);

}  // namespace tool::update
