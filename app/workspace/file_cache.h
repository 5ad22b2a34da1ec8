// The local cache of workspace files. Each workspace path has a folder of its own, named
// by a digest of the whole path, holding the file under its own name: two files of one
// name in different workspace folders never share an entry, and what the system opens
// still carries the file's name and extension. Entries appear whole (written beside,
// then renamed), the folders are the user's alone (0700), and the cache keeps to a size
// limit by removing the least recently used entries first.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace app::workspace {

inline constexpr std::uint64_t kCacheLimitBytes = std::uint64_t{1} << 30;

// <data folder>/cache/files; "kestrelon-files" in the temporary folder without one.
std::filesystem::path cache_root();

// <root>/<first 32 hex digits of the SHA-256 of the workspace path>/<its file name>.
std::filesystem::path workspace_file_cache_path(std::string_view workspace_path);

// A usable entry: a regular file (links followed) that is not empty. An empty file
// counts as missing, so an empty download is fetched again next time.
bool is_cached(const std::filesystem::path& entry);

// Marks an entry used now, for the size limit's order.
void touch_entry(const std::filesystem::path& entry);

// Creates the cache folders down to the entry's own, each 0700. A folder that is a link
// or belongs to someone else is refused: the temporary folder is shared.
std::expected<void, std::string> prepare_entry_folder(const std::filesystem::path& entry);

// Removes whole entry folders, least recently used first, until the cache holds at most
// `limit` bytes. Folders for which `busy` answers true stay.
void trim_cache(const std::filesystem::path& root, std::uint64_t limit,
                const std::function<bool(const std::filesystem::path& folder)>& busy);

}  // namespace app::workspace
