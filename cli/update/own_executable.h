// The running program's own file, and starting it again in this process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tool::update {

// The absolute path of the running executable with symbolic links resolved: the file a
// self-update replaces, also after it has been replaced on disk once already.
std::expected<std::filesystem::path, std::string> own_executable();

// Replaces the process with `binary`, given `binary` as its first argument followed by
// `args`, and the current environment; the process id stays. Returns only on failure.
std::error_code reexec(const std::filesystem::path& binary, const std::vector<std::string>& args);

}  // namespace tool::update
