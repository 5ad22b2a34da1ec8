// Self-heal at launch: the package manager keeps each build of the application in a
// version folder of its Cellar folder, and after an upgrade the program the user starts
// can still be another build. At every launch the newest Cellar build is compared with
// the running one: a build of another version, newer or older (the package manager set
// back to an earlier release), gets this launch handed over to it (a detached script
// waits for this process to end and starts it), and when the Cellar build is this very
// version a stale Applications copy is refreshed (where the OS has one). The upgrade
// borrows the Cellar lookup and the hand-over.
#pragma once

#include <sys/types.h>

#include <compare>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host/app_builds.h"
#include "platform/platform.h"

namespace app::self_heal {

struct NoAction {
  bool operator==(const NoAction&) const = default;
};
// Start the newest Cellar build, of another version, in place of this process.
struct Handoff {
  std::filesystem::path app;
  std::string version;
  bool operator==(const Handoff&) const = default;
};
// Copy the Cellar build (this very version) over the stale Applications copy.
struct RefreshApplications {
  std::filesystem::path app;
  std::string version;
  bool operator==(const RefreshApplications&) const = default;
};
using HealOutcome = std::variant<NoAction, Handoff, RefreshApplications>;

struct HandoffOptions {
  pid_t watched = 0;                      // the process to outlive; 0: this one
  std::filesystem::path shell = "/bin/sh";
};

// What the check looks at: the running program, its version and the OS's places; and
// how a hand-over is started.
struct HealInputs {
  std::optional<std::filesystem::path> executable;  // none when it cannot be found
  std::string running_version;
  platform::host::AppPlaces places;
  HandoffOptions handoff;
};

// This process: its program, the application's version and this OS's places.
HealInputs this_process();

struct CellarBuild {
  std::filesystem::path app;
  std::string version;
  bool operator==(const CellarBuild&) const = default;
};

// The Cellar folder the package manager names for the application formula
// (`program --cellar kestrelon-app`), or none when it cannot say.
std::optional<std::filesystem::path> brew_cellar_via(const std::filesystem::path& program);

// Orders version texts by their numbers: each text is split at every "." and the pieces
// that are unsigned 32-bit decimal numbers (a leading "+" allowed) are compared in turn;
// the other pieces are dropped. Where one list is the start of the other, the shorter is
// less: 1.2 < 1.2.0, 1.10.0 > 1.9.9, 1.2.x == 1.2.
std::strong_ordering semver_cmp(std::string_view a, std::string_view b);

// The newest build in the Cellar by semver_cmp: version folders (names starting with a
// digit) whose build reports a version; builds whose version cannot be read are skipped.
std::optional<CellarBuild> newest_cellar_app(const platform::host::AppPlaces& places);

// The version of the Applications copy: the first copy that reports one.
std::optional<std::string> read_apps_version(const platform::host::AppPlaces& places);

// A program run from a build tree (a folder above it holds CMakeCache.txt).
bool is_development_build(const std::filesystem::path& executable);

HealOutcome check_and_heal(const HealInputs& inputs);

// The script: ignores hang-up and the other stop signals, waits until `watched` is gone,
// then starts the build. The path is single-quoted with every quote inside escaped.
std::string handoff_script(pid_t watched, const std::filesystem::path& app);

// Starts the script detached and does not wait for it: "scheduled Cellar handoff → …",
// or "spawn detached handoff failed: <system's text>".
std::expected<std::string, std::string> spawn_detached_handoff(const std::filesystem::path& app, std::string_view version,
                                                               const HandoffOptions& options = {});

// Replaces the Applications copy with `source`: copied to a hidden sibling first, the
// copy's version checked, and only then swapped in, so a failed copy leaves the old one
// whole. A symbolic link there is the package manager's and is left alone.
std::expected<std::string, std::string> refresh_applications_now(const platform::host::AppPlaces& places,
                                                                 const std::filesystem::path& source,
                                                                 std::string_view version);

// The launch step: checks, acts and logs. The application is asked to exit only once
// a hand-over has started; when the script cannot start, this build keeps running.
void heal_at_launch(platform::App& app, const HealInputs& inputs);

}  // namespace app::self_heal
