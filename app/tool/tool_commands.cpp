/*
 * Carries out the front end's commands on the tool binary. Status, pin check and updates act on
 * the binary that settings::resolve_active_bin names, while seeding and downloading write to the
 * managed path; the two can differ, which is why the pin check probes the active binary again
 * after each remedy. cli_install and cli_ensure_pinned only gather the Sources and pass them to
 * install_from and ensure_pinned_from. What probes or runs the tool blocks until the child has
 * ended.
 */
#include "app/tool/tool_commands.h"

#include <algorithm>
#include <initializer_list>

#include "app/tool/paths.h"
#include "app/tool/probe.h"
#include "app/tool/spawn.h"
#include "app/log_targets.h"
#include "app/settings/active_binary.h"
#include "app/tool/acquire.h"
#include "app/tool/version.h"
#include "base/ascii_case.h"
#include "base/log.h"
#include "base/utf8.h"

namespace app::tool {
namespace {

// Neither call throws, and a path that cannot be examined counts as absent. Links are followed, so
// a dangling one is absent too; a folder counts as there.
bool file_there(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::status(path, error);
  return !error && std::filesystem::exists(path, error);
}

// Drops the reason of a failure: a timeout, a failed start and a non-zero end all become none.
std::optional<std::string> probed(const std::filesystem::path& bin) {
  auto version = tool::probe(bin);
  return version ? std::optional<std::string>(std::move(*version)) : std::nullopt;
}

// An absent text is written as null, so the key stays in the object.
platform::Json optional_text(const std::optional<std::string>& text) {
  return text ? platform::Json(*text) : platform::Json(nullptr);
}

}  // namespace

platform::Json CliStatus::to_json() const {
  platform::Json out;
  out["installed"] = installed;
  out["version"] = optional_text(version);
  out["platform"] = base::json::write_ordered_json(platform, base::json::Keys::front_end);
  out["health"] = health;
  return out;
}

platform::Json CliPinCheck::to_json() const {
  platform::Json out;
  out["satisfied"] = satisfied;
  out["current"] = optional_text(current);
  out["pinned"] = kPinnedCliVersion;
  out["action"] = action;
  return out;
}

platform::Json UpdateCheck::to_json() const { return platform::Json{{"update_available", update_available}, {"raw", raw}}; }

// The base is read once and the key is chosen for that same value, so the two belong together.
Sources sources_of(const platform::App& app) {
  const std::string base = download_base();
  return Sources{tool::paths::bundled_cli_path(app), base, release_key_for(base)};
}

// No answer, or an answer without a version triple, counts as not met. With the pin at 0.5.48,
// "0.5.47" fails and "0.6.0" passes.
bool pin_met(const std::filesystem::path& bin) {
  const auto version = probed(bin);
  if (!version) return false;
  const auto parsed = parse_semver(*version);
  return parsed && *parsed >= pinned_version();
}

CliStatus cli_status() {
  // "missing" stands for both early ways out: no path known, or nothing at the path. A file that
  // is there but fails the probe is "corrupt" and not installed.
  CliStatus status{.platform = tool::detect_platform(), .health = "missing"};
  const auto bin = settings::resolve_active_bin();
  if (!bin || !file_there(*bin)) return status;
  status.version = probed(*bin);
  status.health = status.version ? "ok" : "corrupt";
  status.installed = status.version.has_value();
  return status;
}

std::expected<std::string, tool::CliError> install_from(const Sources& sources) {
  const auto managed = tool::paths::cli_bin_path();
  // The shipped copy is tried first, and a failed copy falls through to the download. Once the
  // copy has succeeded, the probe's result is final, even if it is an error.
  if (sources.bundled && managed) {
    if (auto seeded = from_bundle(*sources.bundled, *managed)) return tool::probe(*managed);
  }
  if (!managed) return std::unexpected(tool::CliError::spawn("no data dir"));
  auto acquired = acquire(sources.download_base, sources.release_key, *managed);
  if (!acquired) return std::unexpected(acquired.error());
  return tool::probe(*acquired);
}

CliPinCheck ensure_pinned_from(const Sources& sources) {
  const auto bin = settings::resolve_active_bin();
  if (!bin || !file_there(*bin)) return CliPinCheck{false, std::nullopt, "skipped"};
  const auto current = probed(*bin);
  // A binary that gives no version, or one that cannot be parsed, is left alone: it is reported as
  // satisfied and no remedy runs.
  if (!current) return CliPinCheck{true, std::nullopt, "skipped"};
  const auto parsed = parse_semver(*current);
  if (!parsed) return CliPinCheck{true, current, "skipped"};
  // Compares numbers, not text, so 0.5.100 is above 0.5.48.
  if (*parsed >= pinned_version()) return CliPinCheck{true, current, "ok"};

  const auto managed = tool::paths::cli_bin_path();
  // Each remedy counts only when the binary actually in use then meets the pin.
  std::string action;
  // The conditions run from left to right, so a later remedy starts only when the earlier ones
  // have not brought `*bin` to the pin. If the settings name a binary outside the data folder, a
  // fresh managed copy does not change `*bin`, and the chain goes on to the tool's own update.
  if (sources.bundled && managed && from_bundle(*sources.bundled, *managed) && pin_met(*bin)) {
    action = "seeded";
  } else if (tool::spawn::run(base::utf8::decode_lossy(bin->string()), {"update"}) && pin_met(*bin)) {
    action = "updated";
  } else if (managed && acquire(sources.download_base, sources.release_key, *managed) && pin_met(*bin)) {
    action = "reacquired";
  }
  if (action.empty()) {
    base::log::warn(log_targets::kCli, "", {{"action", "cli_pin"}, {"outcome", "soft_fail"}, {"pinned", kPinnedCliVersion}});
    return CliPinCheck{false, current, "soft_fail"};
  }
  base::log::info(log_targets::kCli, "", {{"action", "cli_pin"}, {"outcome", action}, {"pinned", kPinnedCliVersion}});
  // Probes again because `current` holds the version from before the remedy.
  return CliPinCheck{true, probed(*bin), action};
}

std::expected<std::string, tool::CliError> cli_install(commands::Context context) {
  return install_from(sources_of(context.app));
}

CliPinCheck cli_ensure_pinned(commands::Context context) { return ensure_pinned_from(sources_of(context.app)); }

// The line feed keeps a phrase from forming across the two texts: "no" followed by " update" would
// otherwise read as "no update". Words match anywhere, so "Already on 0.5.48" means no update.
bool update_available(std::string_view stdout_text, std::string_view stderr_text) {
  const std::string said = base::ascii_lower(std::string(stdout_text) + "\n" + std::string(stderr_text));
  return std::ranges::none_of(std::initializer_list<std::string_view>{"up to date", "no update", "already"},
                              [&](std::string_view words) { return said.find(words) != std::string::npos; });
}

std::expected<UpdateCheck, tool::CliError> cli_update_check() {
  const auto bin = settings::resolve_active_bin();
  // Only an unknown path is NotInstalled; a known path with no file behind it fails at the start
  // and comes back as Spawn.
  if (!bin) return std::unexpected(tool::CliError::not_installed());
  auto ran = tool::spawn::run(base::utf8::decode_lossy(bin->string()), {"update", "--check"});
  if (!ran) return std::unexpected(ran.error());
  return UpdateCheck{update_available(ran->stdout_text, ran->stderr_text), ran->stdout_text};
}

// Success means that the tool's own update ended with status 0; the resulting version is not
// checked here.
std::expected<void, tool::CliError> cli_update_apply() {
  const auto bin = settings::resolve_active_bin();
  if (!bin) return std::unexpected(tool::CliError::not_installed());
  auto ran = tool::spawn::run(base::utf8::decode_lossy(bin->string()), {"update"});
  if (!ran) return std::unexpected(ran.error());
  return {};
}

void settings_pick_binary(commands::Context context, commands::DeferredAnswer<std::optional<std::string>> answer) {
  // `answer` is captured by value, since the callback may run after this function has returned.
  context.app.dialogs().open(platform::OpenDialog{}, [answer](std::optional<std::vector<std::filesystem::path>> paths) {
    if (!paths || paths->empty()) {
      answer.send(std::nullopt);
      return;
    }
    answer.send(base::utf8::decode_lossy(paths->front().string()));
  });
}

}  // namespace app::tool
