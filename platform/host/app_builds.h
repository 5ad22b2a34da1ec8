// Where the package manager keeps the application's builds, and what a build says of
// itself, as this OS answers. On macOS a build is the Kestrelon.app bundle of a Cellar
// version folder, its version its bundle's short version string (read with "defaults"),
// copies are made with "ditto" and a build is started with "open". Here a build is the
// program bin/kestrelon-app of a version folder, its version what it prints for
// --version, copies are made with "cp -a", and a build is started by running it. Every
// place and program is a field, so tests point them at folders and shims of their own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

struct AppPlaces {
  std::vector<std::filesystem::path> cellars;    // the application formula's Cellar folder; the first folder wins
  std::vector<std::filesystem::path> brews;      // the package manager's program, in order of preference
  std::vector<std::filesystem::path> caskrooms;  // the application cask's folders; none where casks do not exist
  // The Applications copies, the first being the one ever written; none on this OS.
  std::vector<std::filesystem::path> applications;
  std::vector<std::string> build_names;  // the build inside a version folder, first found wins
  std::filesystem::path copy_program;    // copies a build with all it holds
  std::chrono::milliseconds probe_limit{10'000};
};

// The fixed places of this OS.
AppPlaces app_places();

// The build inside a Cellar version folder, the first of `build_names` that is there.
std::optional<std::filesystem::path> build_in(const AppPlaces& places, const std::filesystem::path& version_folder);

// The version the build reports of itself; none when it cannot be asked, fails, or
// names no version.
std::optional<std::string> build_version(const AppPlaces& places, const std::filesystem::path& build);

// Copies `source` to `destination`, which must not exist yet. The failure texts name the
// copy program's start failure or its exit code (-1 for a death by signal).
std::expected<void, std::string> copy_build(const AppPlaces& places, const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

// The shell line that starts the build named by $SOURCE, replacing the shell.
std::string launch_line();

}  // namespace platform::host
