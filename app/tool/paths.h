// Where the application keeps its files and the command-line tool it manages. Nothing
// here creates anything except create_data_dir; every call looks afresh, so a folder or
// file that appears or goes is seen at the next call.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform {
class App;
}

namespace app::tool::paths {

// The application's identifier, which names its data folder.
std::string_view bundle_id();

// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME holds an absolute path, else
// <home>/.local/share/<identifier>; none when no home folder is known.
std::optional<std::filesystem::path> data_dir();

// The managed tool, bin/kestrelon in the data folder; none without a data folder. Whether
// a file is there is not checked.
std::optional<std::filesystem::path> cli_bin_path();
std::filesystem::path cli_bin_path(const std::filesystem::path& data_dir);

// The tool shipped in the application's resources (bin/kestrelon there), only when it
// is a regular file (a link to one counts).
std::optional<std::filesystem::path> bundled_cli_path(const platform::App& app);
std::optional<std::filesystem::path> bundled_cli_path(const std::filesystem::path& resources_dir);

// Creates `dir` and its missing parents. `dir` itself is made owner-only (0700), since it
// holds the session and the database; an existing folder is left as it is.
std::expected<void, std::error_code> create_data_dir(const std::filesystem::path& dir);

}  // namespace app::tool::paths
