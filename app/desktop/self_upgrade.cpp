/*
 * Runs Homebrew as a chain of child processes and ends by arming a detached script that starts the
 * installed build. app_upgrade calls upgrade, which picks one brew program and its prefix and
 * keeps that pair for the steps, folder tests and Cellar lookup that follow. Output goes from
 * run_step through line splitters to on_line, which for the page logs each line and emits it with
 * a phase. The script waits for this process to end, so app_restart belongs after a successful
 * app_upgrade.
 */
#include "app/desktop/self_upgrade.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/log_targets.h"
#include "app/desktop/install_log.h"
#include "app/desktop/update_check.h"
#include "base/line_splitter.h"
#include "base/log.h"
#include "base/process.h"
#include "base/utf8.h"

namespace app::self_upgrade {
namespace fs = std::filesystem;
namespace {

// The leading slash means these are appended to the prefix as text; joined with the path operator,
// an absolute right side would replace the prefix.
constexpr std::string_view kTapFolder = "/Library/Taps/kestrelon/tap";
constexpr std::string_view kCaskFolder = "/Caskroom/kestrelon-app-release";

// The link itself is examined, not its target, so a dangling symbolic link counts as present; a
// path that cannot be looked at, for lack of permission say, counts as absent.
bool examinable(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) && !error;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The parent of the program's folder; none for a program with no two folders above it.
std::optional<std::string> upgrade_prefix_of(const fs::path& program) {
  // /opt/homebrew/bin/brew gives /opt/homebrew. The bare word brew has an empty parent, bin/brew
  // has nothing above bin, and for /brew the root is its own parent, so these three give none.
  const fs::path bin = program.parent_path();
  if (bin.empty() || !bin.has_parent_path() || bin.parent_path() == bin) return std::nullopt;
  return base::utf8::decode_lossy(bin.parent_path().string());
}

int exit_code(const base::process::ExitStatus& status) { return status.signal != 0 ? -1 : status.code; }

// Runs one package-manager process, its two streams cut into lines as they arrive.
std::expected<base::process::ExitStatus, base::process::Error> run_step(const Brew& brew,
                                                                        const std::vector<std::string>& args,
                                                                        const OnLine& on_line, std::stop_token stop) {
  base::process::Command command{brew.program.string(), args};
  command.env = {{"PATH", brew.prefix + "/bin:/usr/bin:/bin:/usr/sbin:/sbin"}, {"HOMEBREW_PREFIX", brew.prefix}};
  // Each stream has its own splitter, since chunks from the two may arrive interleaved and a
  // shared buffer would join halves of unrelated lines.
  base::LineSplitter out;
  base::LineSplitter err;
  base::process::StreamCallbacks callbacks;
  callbacks.on_stdout = [&](std::string_view bytes) { out.push(bytes, on_line); };
  callbacks.on_stderr = [&](std::string_view bytes) { err.push(bytes, on_line); };
  base::process::Limits limits;
  limits.stop = std::move(stop);
  auto finished = base::process::stream(command, callbacks, limits);
  out.finish(on_line);
  err.finish(on_line);
  if (!finished) return std::unexpected(std::move(finished.error()));
  return finished->status;
}

// A cask version folder of another version than the running one.
bool other_cask_installed(const std::string& prefix, std::string_view running) {
  std::error_code error;
  fs::directory_iterator entries(fs::path(prefix + std::string(kCaskFolder)), error);
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = base::utf8::decode_lossy(entry.path().filename().string());
    // With 1.4.0 running, folders .metadata and 1.4.0 give false, while an added 1.3.9 or 1.5.0
    // gives true; .metadata is Homebrew's own bookkeeping, not a version.
    if (name != running && name != ".metadata") return true;
  }
  return false;
}

struct Installed {
  bool other = false;  // a build of another version than the running one, older or newer
  std::optional<self_heal::CellarBuild> build;  // the formula's newest build
};

Installed what_is_installed(const UpgradeState& state, const Brew& brew, bool cask) {
  const auto& running = state.install.running_version;
  if (cask) return Installed{other_cask_installed(brew.prefix, running), std::nullopt};
  platform::host::AppPlaces places = state.install.places;
  // Works on a copy of the places: the Cellar of the brew that just ran goes first, and that brew
  // becomes the only program listed, so another Homebrew's program is not consulted.
  places.cellars.insert(places.cellars.begin(), fs::path(brew.prefix) / "Cellar" / "kestrelon-app");
  places.brews = {brew.program};
  auto build = self_heal::newest_cellar_app(places);
  const bool other = build && build->version != running;
  return Installed{other, std::move(build)};
}

// Arms the hand-over to the installed build; the note tells the page and the log how.
std::string hand_over(const UpgradeState& state, const Installed& installed, bool cask) {
  std::optional<self_heal::CellarBuild> target = installed.build;
  // A cask run carries no Cellar build, so the first Applications place is started instead; where
  // that list is empty the target stays unset and the warning below is returned.
  if (cask && !state.install.places.applications.empty()) {
    target = self_heal::CellarBuild{state.install.places.applications.front(), state.install.running_version};
  }
  if (!target) {
    return "warning: brew Cellar for kestrelon-app not found — run `kestrelon-app` once (or "
           "scripts/refresh-applications.sh) to recover";
  }
  auto scheduled = self_heal::spawn_detached_handoff(target->app, target->version, state.install.handoff);
  return scheduled ? *scheduled : "warning: " + scheduled.error();
}

tool::CliError stopped() { return tool::CliError::parse("app upgrade stopped"); }

}  // namespace

// Rows are tried in order and words match anywhere in the line, so "Installing vite" is compiling,
// not installing. The table's words must be lower case because the line is lowered first. The
// returned view points at a literal and outlives the call.
std::string_view phase_of(std::string_view line) {
  struct Row {
    std::string_view phase;
    std::vector<std::string_view> words;
  };
  static const std::array<Row, 3> kRows = {{
      {"downloading", {"download", "fetching"}},
      {"compiling", {"compil", "cargo", "building", "rustc", "npm", "vite"}},
      {"installing", {"pouring", "installing", "linking", "symlink"}},
  }};
  const std::string lower = lower_ascii(line);
  for (const auto& row : kRows) {
    for (auto word : row.words) {
      if (lower.find(word) != std::string::npos) return row.phase;
    }
  }
  return "working";
}

Brew resolve_brew(const platform::host::AppPlaces& places) {
  const auto holds = [](const fs::path& program, std::string_view folder) {
    const auto prefix = upgrade_prefix_of(program);
    return prefix && examinable(*prefix + std::string(folder));
  };
  const std::array<std::function<bool(const fs::path&)>, 3> passes = {
      [&](const fs::path& p) { return holds(p, "/Cellar/kestrelon-app"); },
      [&](const fs::path& p) { return holds(p, kTapFolder); },
      [](const fs::path&) { return true; },
  };
  // The passes form the outer loop, so stronger evidence beats list order: with
  // /opt/homebrew/bin/brew listed before /usr/local/bin/brew and the application's Cellar folder
  // only under /usr/local, the second is chosen in the first pass.
  for (const auto& pass : passes) {
    for (const auto& program : places.brews) {
      if (examinable(program) && pass(program)) return Brew{program, upgrade_prefix_of(program).value_or("")};
    }
  }
  // Found through the search path; its prefix is the last place it would have been.
  const auto fallback = places.brews.empty() ? std::nullopt : upgrade_prefix_of(places.brews.back());
  return Brew{"brew", fallback.value_or("/usr/local")};
}

bool is_brew_formula_installed(std::string_view prefix, std::string_view formula) {
  return examinable(fmt::format("{}/Cellar/{}", prefix, formula));
}

std::string command_text(const std::vector<std::string>& args) { return fmt::format("brew {}", fmt::join(args, " ")); }

bool run_brew(const Brew& brew, const std::vector<std::string>& args, const OnLine& on_line, std::stop_token stop) {
  install_log::append_line("$ " + command_text(args));
  auto status = run_step(brew, args, on_line, std::move(stop));
  if (!status) {
    install_log::append_line(status.error().step == base::process::Step::start ? "→ spawn_failed" : "→ wait_failed");
    return false;
  }
  install_log::append_line(status->success() ? "→ ok" : "→ failed");
  return status->success();
}

std::expected<void, tool::CliError> upgrade(const UpgradeState& state, const OnLine& on_line, std::stop_token stop) {
  if (!update_check::is_brew_install(state.install)) return std::unexpected(tool::CliError::parse("not a Homebrew install"));
  const Brew brew = resolve_brew(state.install.places);
  (void)install_log::start_log(brew.program.string(), state.log_root, stop);

  const auto step = [&](std::vector<std::string> args) {
    // A failed step does not end the run, as the application's own package command below decides
    // the result; after a stop request no further step starts.
    if (!stop.stop_requested()) (void)run_brew(brew, args, on_line, stop);
  };
  step({"doctor"});
  if (!examinable(brew.prefix + std::string(kTapFolder))) step({"tap", "kestrelon/tap", state.tap_url});
  step({"trust", "kestrelon/tap"});
  step({"update"});
  step({is_brew_formula_installed(brew.prefix, "kestrelon") ? "upgrade" : "install", "kestrelon"});
  if (stop.stop_requested()) return std::unexpected(stopped());

  // Casks exist only where the OS has them; elsewhere the application is a formula.
  const bool caskroom = !state.install.places.caskrooms.empty() && examinable(brew.prefix + std::string(kCaskFolder));
  const bool formula = is_brew_formula_installed(brew.prefix, "kestrelon-app");
  // Where casks exist, the formula is used only if it is installed and the cask folder is absent;
  // with both present, or neither, the cask wins. Where casks do not exist, it is always the
  // formula.
  const bool cask = !state.install.places.caskrooms.empty() && !(formula && !caskroom);
  const std::vector<std::string> args =
      cask ? std::vector<std::string>{caskroom ? "upgrade" : "install", "--cask", "kestrelon-app-release"}
           : std::vector<std::string>{formula ? "upgrade" : "install", "kestrelon-app"};
  const std::string text = command_text(args);
  install_log::append_line("$ " + text);
  auto status = run_step(brew, args, on_line, stop);
  if (!status) return std::unexpected(tool::CliError::spawn(status.error().message));
  // Tested ahead of the exit code: otherwise a run ended by the stop request could be judged as a
  // failed upgrade.
  if (status->stopped) return std::unexpected(stopped());
  const int code = exit_code(*status);
  const std::string_view channel = cask ? "cask" : "formula";
  const std::string& running = state.install.running_version;

  // A failed step still counts when a build of another version is now installed: the
  // test is for a different version, not a higher one.
  const Installed installed = what_is_installed(state, brew, cask);
  // For a formula with 1.4.0 running and exit code 1, a newest build of 1.4.0 ends here with an
  // error, while 1.5.0 or 1.3.9 carries on to the hand-over.
  if (!status->success() && !installed.other) {
    base::log::warn(log_targets::kSelfUpgrade, "", {{"action", "app_upgrade"}, {"outcome", "error"}, {"code", code}});
    return std::unexpected(tool::CliError::parse(fmt::format("{} exited with code {}", text, code)));
  }
  if (!status->success()) {
    const std::string warning = fmt::format(
        "warning: brew exited with code {} but the app's installed version advanced past v{}; proceeding with restart",
        code, running);
    base::log::warn(log_targets::kSelfUpgrade, "",
                    {{"action", "app_upgrade"}, {"outcome", "ok_despite_brew_error"}, {"code", code}, {"warn", warning}});
    on_line(warning);
  }
  const std::string note = hand_over(state, installed, cask);
  base::log::info(log_targets::kSelfUpgrade, "",
                  {{"action", "app_upgrade"}, {"outcome", "ok"}, {"channel", channel}, {"refresh", note}});
  on_line(note);
  return {};
}

void emit_upgrade_progress(platform::App& app, std::string_view line) {
  install_log::append_line(line);
  app.emit("app_upgrade:progress", platform::Json{{"line", line}, {"phase", phase_of(line)}});
}

std::expected<void, tool::CliError> app_upgrade(commands::Context context, std::shared_ptr<UpgradeState> state) {
  platform::App& app = context.app;
  // upgrade returns only when the run is over, so the callback may refer to app, and this call's
  // share of the state keeps it alive meanwhile.
  return upgrade(*state, [&app](std::string_view line) { emit_upgrade_progress(app, line); }, state->stop.get_token());
}

// Only asks for the exit; the installed build is started by the script that an earlier app_upgrade
// armed, and without that script nothing here starts the application again.
void app_restart(commands::Context context) {
  base::log::info(log_targets::kSelfUpgrade, "", {{"action", "app_restart"}});
  context.app.request_exit(0);
}

}  // namespace app::self_upgrade
