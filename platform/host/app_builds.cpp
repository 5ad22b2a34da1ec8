/*
 * Finds an application build on disk, asks it for its version and copies it. A caller takes the
 * AppPlaces from app_places(), or fills in its own, and hands it to the functions that look for,
 * ask or copy a build. Those that start a program wait for its result and turn a failure into an
 * empty optional or a text.
 */
#include "platform/host/app_builds.h"

#include <fmt/format.h>

#include "base/process.h"
#include "base/trim.h"
#include "base/utf8.h"

namespace platform::host {

AppPlaces app_places() {
  return AppPlaces{
      .cellars = {"/opt/homebrew/Cellar/kestrelon-app", "/usr/local/Cellar/kestrelon-app",
                  "/home/linuxbrew/.linuxbrew/Cellar/kestrelon-app"},
      .brews = {"/opt/homebrew/bin/brew", "/usr/local/bin/brew", "/home/linuxbrew/.linuxbrew/bin/brew"},
      .caskrooms = {},
      .applications = {},
      .build_names = {"bin/kestrelon-app"},
      .copy_program = "/bin/cp",
  };
}

std::optional<std::filesystem::path> build_in(const AppPlaces& places, const std::filesystem::path& version_folder) {
  for (const auto& name : places.build_names) {
    std::error_code error;
    const auto build = version_folder / name;
    // An error during the lookup counts as not there, so the search goes on to the next name.
    if (std::filesystem::exists(build, error)) return build;
  }
  return std::nullopt;
}

std::optional<std::string> build_version(const AppPlaces& places, const std::filesystem::path& build) {
  base::process::Command command{build.string(), {"--version"}};
  auto ran = base::process::run(command, {.time_limit = places.probe_limit});
  if (!ran || !ran->status.success() || !base::utf8::is_valid(ran->stdout_bytes)) return std::nullopt;
  // "kestrelon-app 0.5.48"
  std::string_view text = base::trim(ran->stdout_bytes);
  // The trailing space belongs to the name: "kestrelon-app 0.5.48\n" is trimmed, loses this prefix
  // and leaves "0.5.48", while a bare "kestrelon-app" does not match.
  constexpr std::string_view kName = "kestrelon-app ";
  if (!text.starts_with(kName)) return std::nullopt;
  text = base::trim(text.substr(kName.size()));
  // The rest must be a single word; "0.5.48 beta" is refused whole rather than cut at the space.
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

std::expected<void, std::string> copy_build(const AppPlaces& places, const std::filesystem::path& source,
                                            const std::filesystem::path& destination) {
  // "-a" copies folders with their links and attributes, and "--" ends the options, so a path that
  // starts with a dash is still taken as a path.
  base::process::Command command{places.copy_program.string(), {"-a", "--", source.string(), destination.string()}};
  auto ran = base::process::run(command);
  if (!ran) return std::unexpected(fmt::format("copy spawn failed: {}", ran.error().message));
  if (!ran->status.success()) {
    const int code = ran->status.signal != 0 ? -1 : ran->status.code;
    return std::unexpected(fmt::format("copy {} → {} exited {}", source.string(), destination.string(), code));
  }
  return {};
}

// The quotes keep a path with spaces in one piece, and the redirections keep the build from
// holding the caller's input and output open.
std::string launch_line() { return "exec \"$SOURCE\" </dev/null >/dev/null 2>&1"; }

}  // namespace platform::host
