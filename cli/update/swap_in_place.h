// Replacing the running binary: the new bytes are complete on disk beside it before a
// rename puts them in its place, so the path always holds a whole program, old or new.
// Running copies keep the old file, which the rename unlinks.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tool::update {

// <binary>.kestrelon-update.tmp
std::filesystem::path staged_path(const std::filesystem::path& binary);

// Writes `bytes` to the staged path, mode 0755, synced to disk.
std::expected<std::filesystem::path, std::string> stage_update(const std::filesystem::path& binary,
                                                               std::string_view bytes);

// Renames the staged file over `binary` and syncs the folder; a failed rename removes
// the staged file and leaves `binary` as it was.
std::expected<void, std::string> commit_update(const std::filesystem::path& staged,
                                               const std::filesystem::path& binary);

}  // namespace tool::update
