/*
 * Compares the running program with the newest build in the package manager's Cellar, then hands
 * over to that build, refreshes the Applications copy or does nothing. check_and_heal only
 * decides, and heal_at_launch carries the decision out. A handoff starts a detached shell script
 * and then requests exit, in that order, because the script waits for this process to end. A
 * refresh copies the build beside its destination, checks the copy's version and only then puts it
 * in place.
 */
#include "app/desktop/launch_self_heal.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <compare>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "app/desktop/app_version.h"
#include "base/log.h"
#include "base/own_executable.h"
#include "base/process.h"
#include "base/trim.h"
#include "base/utf8.h"

namespace app::self_heal {
namespace fs = std::filesystem;
namespace {

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Looks at the entry itself, so a dangling link counts as present. An entry that cannot be
// examined counts as absent.
bool is_examinable(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) && !error;
}

bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// The cheap test comes first: a listed Cellar folder that exists is taken as it is. Only then are
// the package managers asked, which starts a process and can take up to 30 seconds for each one.
std::optional<fs::path> cellar_folder(const platform::host::AppPlaces& places) {
  for (const auto& cellar : places.cellars) {
    if (is_folder(cellar)) return cellar;
  }
  for (const auto& brew : places.brews) {
    if (!is_examinable(brew)) continue;
    if (auto named = brew_cellar_via(brew)) return named;
  }
  return brew_cellar_via("brew");
}

// An unsigned 32-bit decimal number with an optional leading "+"; none otherwise.
std::optional<std::uint32_t> version_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The whole piece must be a number that fits: "7" and "+7" give 7, while "7rc" stops early and
  // "4294967296" is out of range, so both give none.
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

bool is_version_folder_name(std::string_view name) {
  return !name.empty() && name.front() >= '0' && name.front() <= '9' && base::utf8::is_valid(name);
}

// Single quotes keep everything literal; a quote inside closes, escapes and reopens.
std::string single_quoted(std::string_view text) {
  // For example, it's becomes 'it'\''s', which the shell reads as one word.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool is_applications_copy(const platform::host::AppPlaces& places, const fs::path& executable) {
  const std::string text = executable.string();
  for (const auto& copy : places.applications) {
    const std::string prefix = copy.string();
    // The added "/" keeps siblings out: for the copy "/a/App", "/a/App/bin/x" matches but
    // "/a/App2" does not.
    if (text == prefix || text.starts_with(prefix + "/")) return true;
  }
  return false;
}

// Swaps two existing entries in one step, so the Applications copy is never missing.
bool exchange_entries(const fs::path& a, const fs::path& b) {
  // The exchange fails when either entry is missing, so a missing destination needs a plain rename
  // instead.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  // A link is removed itself, not its target, and a path that does not exist is no error.
  fs::remove_all(path, ignored);
}

}  // namespace

HealInputs this_process() {
  HealInputs inputs{std::nullopt, std::string(kAppVersion), platform::host::app_places(), {}};
  // If the path cannot be found the field stays empty, and check_and_heal then takes no action.
  if (auto executable = base::own_executable()) inputs.executable = std::move(*executable);
  return inputs;
}

std::strong_ordering semver_cmp(std::string_view a, std::string_view b) {
  const auto numbers = [](std::string_view text) {
    std::vector<std::uint32_t> parsed;
    for (;;) {
      const auto end = text.find('.');
      // Pieces that are not numbers are left out rather than read as zero, so "1.x.3" becomes 1,
      // 3.
      if (auto number = version_number(text.substr(0, end))) parsed.push_back(*number);
      if (end == std::string_view::npos) return parsed;
      text.remove_prefix(end + 1);
    }
  };
  // The lists compare number by number, and a shorter list that matches so far is the lesser: 1.10
  // is above 1.9, and 1.2 is below 1.2.0.
  return numbers(a) <=> numbers(b);
}

std::optional<fs::path> brew_cellar_via(const fs::path& program) {
  base::process::Command command{program.string(), {"--cellar", "kestrelon-app"}};
  auto ran = base::process::run(command, {.time_limit = std::chrono::seconds(30)});
  // Output counts only after a successful exit, so text printed by a failed run is not mistaken
  // for a folder.
  if (!ran || !ran->status.success()) return std::nullopt;
  const std::string text(base::trim(base::utf8::decode_lossy(ran->stdout_bytes)));
  if (text.empty()) return std::nullopt;
  return fs::path(text);
}

std::optional<CellarBuild> newest_cellar_app(const platform::host::AppPlaces& places) {
  const auto cellar = cellar_folder(places);
  if (!cellar) return std::nullopt;
  std::error_code error;
  fs::directory_iterator entries(*cellar, error);
  if (error) return std::nullopt;
  std::optional<CellarBuild> newest;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!is_version_folder_name(name)) continue;
    const auto build = platform::host::build_in(places, entry.path());
    if (!build) continue;
    // The version compared is the one read from the build; the folder's name serves only as a
    // filter. A build without a readable version is passed over.
    auto version = platform::host::build_version(places, *build);
    if (!version) continue;
    // Among equal versions the one listed last wins.
    if (newest && semver_cmp(*version, newest->version) == std::strong_ordering::less) continue;
    newest = CellarBuild{*build, std::move(*version)};
  }
  return newest;
}

std::optional<std::string> read_apps_version(const platform::host::AppPlaces& places) {
  for (const auto& copy : places.applications) {
    // The first copy with a readable version answers, so an unreadable one falls through to the
    // next.
    if (auto version = platform::host::build_version(places, copy)) return version;
  }
  return std::nullopt;
}

bool is_development_build(const fs::path& executable) {
  // The climb covers the folders above the executable, so "/src/build/bin/app" is recognised by
  // "/src/build/CMakeCache.txt".
  for (fs::path folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (is_examinable(folder / "CMakeCache.txt")) return true;
    // The root is its own parent, so without this break the climb would not end. A relative path
    // ends with an empty folder instead.
    if (folder == folder.root_path()) break;
  }
  return false;
}

HealOutcome check_and_heal(const HealInputs& inputs) {
  // This comes before the Cellar search, which may have to run the package manager.
  if (!inputs.executable || is_development_build(*inputs.executable)) return NoAction{};
  const auto newest = newest_cellar_app(inputs.places);
  if (!newest) return NoAction{};
  // Only equality is tested: an older newest build takes over too (the package manager
  // was set back to it).
  if (newest->version != inputs.running_version) return Handoff{newest->app, newest->version};
  if (inputs.places.applications.empty()) return NoAction{};
  // From here on the running version equals the newest. If no copy has a readable version, the
  // comparison is unequal and a refresh is still possible.
  if (read_apps_version(inputs.places) == std::optional<std::string>(newest->version)) return NoAction{};
  // A process running from one of the copies does not refresh them, so its own files are not
  // swapped out beneath it.
  if (is_applications_copy(inputs.places, *inputs.executable)) return NoAction{};
  return RefreshApplications{newest->app, inputs.running_version};
}

// The script checks five times a second with kill -0, which sends no signal and only tests the
// pid, and goes on to the launch line once that fails. The ignored signals, such as a hangup when
// the session closes, would otherwise end the wait early. Quoting keeps spaces and quotes in the
// path from being read as shell syntax.
std::string handoff_script(pid_t watched, const fs::path& app) {
  return fmt::format(
      "trap '' HUP TERM INT PIPE USR1 USR2 CHLD\n"
      "PARENT={}\n"
      "SOURCE={}\n"
      "while kill -0 \"$PARENT\" 2>/dev/null; do sleep 0.2; done\n"
      "{}\n",
      watched, single_quoted(app.string()), platform::host::launch_line());
}

std::expected<std::string, std::string> spawn_detached_handoff(const fs::path& app, std::string_view version,
                                                               const HandoffOptions& options) {
  // A watched pid of 0 stands for this process.
  const pid_t watched = options.watched != 0 ? options.watched : ::getpid();
  base::process::Command command{options.shell.string(), {"-c", handoff_script(watched, app)}};
  auto started = base::process::spawn_quiet(command);
  if (!started) return std::unexpected("spawn detached handoff failed: " + started.error().message);
  // Reaped when it ends, should it end before this process does.
  try {
    std::thread([pid = *started] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: an early end stays a zombie until this process ends.
  }
  return fmt::format("scheduled Cellar handoff → {} (v{}; /Applications refresh is the new binary's job)",
                     app.string(), version);
}

std::expected<std::string, std::string> refresh_applications_now(const platform::host::AppPlaces& places,
                                                                 const fs::path& source, std::string_view version) {
  if (places.applications.empty()) return std::unexpected(std::string("no Applications copy on this system"));
  const fs::path& destination = places.applications.front();
  // A link is left untouched and reported as success, so the caller logs the returned text rather
  // than a failure.
  if (is_link(destination)) {
    return fmt::format("{} is a symlink — leaving brew-managed link alone (expecting v{})", destination.string(),
                       version);
  }
  // The staging path lies in the destination's own folder because a rename cannot cross file
  // systems. The pid keeps two processes from sharing it: "App" and pid 812 give ".App.heal-812".
  const fs::path staged =
      destination.parent_path() / fmt::format(".{}.heal-{}", destination.filename().string(), ::getpid());
  // Clears what an earlier process with the same pid may have left, which would otherwise be in
  // the way of the copy.
  remove_quietly(staged);
  if (auto copied = platform::host::copy_build(places, source, staged); !copied) {
    remove_quietly(staged);
    return std::unexpected(copied.error());
  }
  const auto copied_version = platform::host::build_version(places, staged);
  // A copy with an unreadable or different version is dropped here, before the destination has
  // been touched.
  if (copied_version != std::optional<std::string>(std::string(version))) {
    remove_quietly(staged);
    if (!copied_version) {
      return std::unexpected(fmt::format("copy finished but could not read {} version", staged.string()));
    }
    return std::unexpected(
        fmt::format("copy finished but {} reports v{}, expected v{}", staged.string(), *copied_version, version));
  }
  const bool replaced = is_examinable(destination) ? exchange_entries(staged, destination)
                                                   : ::rename(staged.c_str(), destination.c_str()) == 0;
  // Saved before the cleanup, whose system calls may change errno; it is used only when the
  // replacement failed.
  const int error = errno;
  remove_quietly(staged);  // the old copy after an exchange, the new one after a failure
  if (!replaced) {
    return std::unexpected(fmt::format("replace {} failed: {}", destination.string(), std::strerror(error)));
  }
  // Runs only after the first copy is in place. The other real copies are then removed, so one
  // refreshed copy remains, while links stay.
  for (std::size_t i = 1; i < places.applications.size(); ++i) {
    if (is_examinable(places.applications[i]) && !is_link(places.applications[i])) remove_quietly(places.applications[i]);
  }
  return fmt::format("refreshed {} → v{} from {}", destination.string(), version, source.string());
}

void heal_at_launch(platform::App& app, const HealInputs& inputs) {
  const HealOutcome outcome = check_and_heal(inputs);
  if (const auto* handoff = std::get_if<Handoff>(&outcome)) {
    auto scheduled = spawn_detached_handoff(handoff->app, handoff->version, inputs.handoff);
    if (!scheduled) {
      // Nothing would start the Cellar build: this one stays.
      base::log::warn(log_targets::kSelfHeal, "",
                      {{"action", "launch_self_heal"}, {"outcome", "handoff_spawn_failed"}, {"error", scheduled.error()}});
      return;
    }
    base::log::info(log_targets::kSelfHeal, *scheduled,
                    {{"action", "launch_self_heal"}, {"outcome", "handoff_scheduled"}, {"newest", handoff->version}});
    app.request_exit(0);
    return;
  }
  // When no action was chosen neither branch matches and nothing is logged. A failed refresh is
  // only logged, and this process keeps running.
  if (const auto* refresh = std::get_if<RefreshApplications>(&outcome)) {
    auto refreshed = refresh_applications_now(inputs.places, refresh->app, refresh->version);
    if (!refreshed) {
      base::log::warn(log_targets::kSelfHeal, "",
                      {{"action", "launch_self_heal"}, {"outcome", "applications_refresh_failed"},
                       {"error", refreshed.error()}});
      return;
    }
    base::log::info(log_targets::kSelfHeal, *refreshed,
                    {{"action", "launch_self_heal"}, {"outcome", "applications_refreshed"}, {"newest", refresh->version}});
  }
}

}  // namespace app::self_heal
