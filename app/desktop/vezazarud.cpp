/*
 * Probes the machine and the provider program, and runs the provider's commands. A command builds
 * fresh Sources and hands them to probe, run_cli or open_profiles; run_cli ends in a probe of its
 * own, so an action's answer also carries the state found after it. A probe step that goes
 * unanswered leaves its field at the default and the next step still runs. The blockers are worked
 * out last, from the fields filled in by then. stop_work raises the stop that provider runs watch
 * while they are waited for.
 */
#include "app/desktop/vezazarud.h"

#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/tool/platform.h"
#include "app/log_targets.h"
#include "base/json_record.h"
#include "base/log.h"
#include "base/process.h"
#include "base/trim.h"
#include "base/utf8.h"
#include "platform/host/settings_pane.h"

namespace app::vezazarud {
namespace {

using std::chrono::seconds;

// Given to the provider by run_cli only. The system folders come first, so their programs win over
// others of the same name in the later folders.
constexpr std::string_view kProviderPath = "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin";
// The limit on an action's answer; the mark that tail puts in front comes on top of it.
constexpr std::size_t kRunnerOutputBytes = 6144;
constexpr std::uint32_t kRamThresholdGb = 24;
constexpr std::uint64_t kGibibyte = 1ULL << 30;

// An unsigned 64-bit decimal with an optional leading plus sign, digits only.
std::optional<std::uint64_t> memsize_bytes(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the largest 64-bit value, while a 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The version on a first line "vezazarud X".
std::optional<std::string> provider_version(std::string_view status) {
  // Without a line feed find gives npos, and the whole text is the first line. "vezazarud 1.2.3"
  // yields "1.2.3"; the word with only a space after it yields an empty version, not none.
  std::string_view first = status.substr(0, status.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  constexpr std::string_view kWord = "vezazarud ";
  if (!first.starts_with(kWord)) return std::nullopt;
  return std::string(base::trim(first.substr(kWord.size())));
}

std::optional<std::uint32_t> provider_model_count(std::string_view listing) {
  auto models = base::json::read_text<std::vector<nlohmann::json>>(listing);
  if (!models) return std::nullopt;
  // Only the number of entries counts, not what they hold. The size is capped before the cast,
  // which would otherwise wrap.
  return static_cast<std::uint32_t>(std::min<std::size_t>(models->size(), std::numeric_limits<std::uint32_t>::max()));
}

// A system fact's text, or none; a fact without meaning here is noted for the curious.
std::optional<std::string> system_fact(platform::host::FactText text, std::string_view step) {
  if (text) return std::move(*text);
  base::log::debug(log_targets::kVezazarud, "vezazarud probe step unanswered",
                   {{"action", "vezazarud_probe"}, {"step", step}, {"outcome", platform::host::unanswered_word(text.error())}});
  return std::nullopt;
}

bool provider_exists(const std::optional<std::filesystem::path>& path) {
  if (!path) return false;
  // With an error_code a path that cannot be examined counts as not installed instead of throwing.
  std::error_code error;
  return std::filesystem::exists(*path, error);
}

void add_provider_blockers(VezazarudStatus& status) {
  if (!status.arm64) status.blockers.emplace_back("arm64");
  // 0 stands for unknown memory and does not block; 16 blocks and 24 passes.
  if (status.ram_gb >= 1 && status.ram_gb < kRamThresholdGb) status.blockers.emplace_back("ram");
  // Unlike unknown memory, an unanswered protection query does block, since sip_enabled then keeps
  // its false.
  if (!status.sip_enabled) status.blockers.emplace_back("sip");
  // Being installed or enrolled plays no part here; eligibility is about the machine alone.
  status.eligible = status.blockers.empty();
}

}  // namespace

platform::Json VezazarudStatus::to_json() const {
  // An empty optional becomes an explicit null, so the key is present either way.
  const auto or_null = [](const auto& value) { return value ? platform::Json(*value) : platform::Json(nullptr); };
  return {{"arm64", arm64},
          {"ramGb", ram_gb},
          {"macosVersion", macos_version},
          {"sipEnabled", sip_enabled},
          {"installed", installed},
          {"enrolled", enrolled},
          {"daemonRunning", daemon_running},
          {"version", or_null(version)},
          {"statusText", or_null(status_text)},
          {"localModels", or_null(local_models)},
          {"eligible", eligible},
          {"blockers", blockers}};
}

platform::Json VezazarudActionResult::to_json() const {
  return {{"ok", ok}, {"output", output}, {"status", status.to_json()}};
}

Sources machine_sources(std::stop_token stop) {
  return Sources{.system = {}, .provider = bin_path(), .arm64_build = tool::detect_platform().arch == "arm64",
                 .stop = std::move(stop)};
}

std::optional<std::filesystem::path> bin_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !base::utf8::is_valid(home)) return std::nullopt;
  return std::filesystem::path(home) / ".vezazarud" / "bin" / "vezazarud";
}

std::string tail(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The cut may fall inside a UTF-8 character, so it moves forward past continuation bytes
  // (10xxxxxx). With a limit of 4, "aé€" (6 bytes) is first cut at byte 2, inside "é", then at 3,
  // which keeps "€".
  std::size_t cut = text.size() - max_bytes;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  return "\u2026\n" + std::string(text.substr(cut));
}

std::optional<std::pair<bool, std::string>> capture_with_status(const std::filesystem::path& program,
                                                                const std::vector<std::string>& args,
                                                                seconds limit, std::stop_token stop) {
  const base::process::Command command{program.string(), args};
  auto ran =
      base::process::run(command, {.time_limit = limit, .stop = std::move(stop), .leave_running_at_limit = true});
  // Output gathered before a timeout or a stop is dropped. A program that ran to its end with a
  // failing status is still an answer, with false in the pair.
  if (!ran || ran->status.timed_out || ran->status.stopped) return std::nullopt;
  return std::pair{ran->status.success(), base::process::output_text(*ran)};
}

std::optional<std::string> capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   seconds limit, std::stop_token stop) {
  auto ran = capture_with_status(program, args, limit, std::move(stop));
  if (!ran) return std::nullopt;
  return std::move(ran->second);
}

// The steps run one after another, so their limits add up when nothing answers. sources.stop is
// passed to the two direct provider runs; the system queries have only their own limits.
VezazarudStatus probe(const Sources& sources) {
  namespace host = platform::host;
  VezazarudStatus status;
  status.arm64 = sources.arm64_build;
  if (auto text = system_fact(host::product_version(sources.system, seconds(5)), "sw_vers")) {
    status.macos_version = std::string(base::trim(*text));
  }
  if (auto text = system_fact(host::memory_size(sources.system, seconds(5)), "sysctl")) {
    if (auto bytes = memsize_bytes(base::trim(*text))) {
      // The division rounds down to whole GiB: 17179869184 bytes give 16. Text that is no plain
      // number leaves 0, the unknown value.
      status.ram_gb = static_cast<std::uint32_t>(std::min<std::uint64_t>(*bytes / kGibibyte, UINT32_MAX));
    }
  }
  if (auto text = system_fact(host::integrity_protection_status(sources.system, seconds(5)), "csrutil")) {
    // "disabled" does not contain "enabled", so a plain search tells the two apart.
    status.sip_enabled = text->find("enabled") != std::string::npos;
  }
  if (auto text = system_fact(host::enrollment_status(sources.system, seconds(8)), "profiles")) {
    status.enrolled = text->find("MDM enrollment: Yes") != std::string::npos;
  }
  status.installed = provider_exists(sources.provider);
  if (status.installed) {
    // The exit status is ignored here, so the text of a failing status command is kept and shown
    // too.
    if (auto ran = capture_with_status(*sources.provider, {"status"}, seconds(15), sources.stop)) {
      // Must come before the next line, which moves the text away.
      status.version = provider_version(ran->second);
      status.status_text = std::move(ran->second);
    }
    // Here the exit status counts: output of a failed listing is not parsed, and the count stays
    // none.
    if (auto ran = capture_with_status(*sources.provider, {"models", "list", "--json"}, seconds(20), sources.stop);
        ran && ran->first) {
      status.local_models = provider_model_count(ran->second);
    }
    // Asked only when the program file exists, so daemon_running stays false without it.
    if (auto text = system_fact(host::processes_matching(sources.system, "vezazarud.*--foreground", seconds(5)), "pgrep")) {
      status.daemon_running = !base::trim(*text).empty();
    }
  }
  add_provider_blockers(status);
  return status;
}

VezazarudActionResult run_cli(const Sources& sources, std::string_view label, const std::vector<std::string>& args,
                              seconds limit) {
  // Answers without starting anything, but still with a probe, so the caller gets a full status.
  if (!provider_exists(sources.provider)) return {false, "vezazarud is not installed", probe(sources)};
  base::process::Command command{base::utf8::decode_lossy(sources.provider->string()), args};
  command.env = {{"PATH", std::string(kProviderPath)}};
  // A passing limit stops the waiting only: a model download on a slow link still finishes.
  auto ran = base::process::run(command, {.time_limit = limit, .stop = sources.stop, .leave_running_at_limit = true});
  // Stays false on every path except a run that ended by itself, where the exit status decides.
  bool ok = false;
  std::string text;
  // The order matters: ran holds a status only once this failure is ruled out.
  if (!ran) {
    text = "failed to run vezazarud: " + ran.error().message;
  } else if (ran->status.timed_out) {
    text = "command timed out";
  } else if (ran->status.stopped) {
    text = "stopped: the application is quitting";
  } else {
    text = base::process::output_text(*ran);
    ok = ran->status.success();
  }
  base::log::info(log_targets::kVezazarud, "vezazarud cli", {{"action", label}, {"outcome", ok ? "ok" : "failed"}});
  // Probed after the run, also after a timeout, so the answer takes the probe's time on top of the
  // limit.
  return {ok, tail(text, kRunnerOutputBytes), probe(sources)};
}

bool is_valid_model_id(std::string_view id) {
  if (id.empty()) return false;
  // Plain ASCII ranges keep the locale out of the decision; a space or a byte of a multi-byte
  // character is refused.
  for (const char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '/' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

VezazarudActionResult download_model(const Sources& sources, const std::string& model_id) {
  // The id is checked before it becomes an argument, and a refused one starts no download.
  if (!is_valid_model_id(model_id)) return {false, "invalid model id", probe(sources)};
  return run_cli(sources, "vezazarud_model", {"models", "download", model_id}, seconds(3600));
}

std::stop_token work_stop(platform::App& app) {
  auto state = app.state<AppState>();
  if (!state) return {};
  return (*state)->provider_work.get_token();
}

void stop_work(platform::App& app) {
  // A stop source stays raised, so work that takes its token after this ends as well.
  if (auto state = app.state<AppState>()) (*state)->provider_work.request_stop();
}

std::expected<void, std::string> open_profiles(const Sources& sources) {
  auto opened = platform::host::open_profiles_pane(sources.system, seconds(10));
  base::log::info(log_targets::kVezazarud, "vezazarud open profiles",
                  {{"outcome", opened ? "ok" : std::string(platform::host::unanswered_word(opened.error()))}});
  if (!opened) {
    return std::unexpected("could not open System Settings: " + std::string(platform::host::unanswered_word(opened.error())));
  }
  return {};
}

// No stop token is passed, so the opening is bounded only by the limit in open_profiles.
std::expected<void, std::string> vezazarud_open_profiles(commands::Context) { return open_profiles(machine_sources()); }

VezazarudStatus vezazarud_status(commands::Context context) { return probe(machine_sources(work_stop(context.app))); }

VezazarudActionResult vezazarud_start(commands::Context context) {
  // After five minutes the answer is a timeout, yet the start command is left running and may
  // still succeed.
  return run_cli(machine_sources(work_stop(context.app)), "vezazarud_start", {"start", "--all"}, seconds(300));
}

VezazarudActionResult vezazarud_stop(commands::Context context) {
  return run_cli(machine_sources(work_stop(context.app)), "vezazarud_stop", {"stop"}, seconds(60));
}

VezazarudActionResult vezazarud_download_model(commands::Context context, std::string model_id) {
  // The id comes straight from the caller; download_model does the checking.
  return download_model(machine_sources(work_stop(context.app)), model_id);
}

}  // namespace app::vezazarud
