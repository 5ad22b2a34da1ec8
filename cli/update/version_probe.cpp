/*
 * Runs a program with `--version` and finds a version number in free text. `probe_version` returns
 * what the program printed without reading it; `first_version` scans such text and tries
 * `version_at` at the start of each run of digits, which in turn takes three numbers through
 * `digits`. A text without a full version yields none, not zeros.
 */
#include "cli/update/version_probe.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "base/process.h"
#include "cli/update/self_update_switch.h"

namespace tool::update {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Digits at `at`, moving past them; none when there are none or too many.
std::optional<long> digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  long value = 0;
  // A run too large for `long` makes `from_chars` report an error, so it yields none and not a
  // wrapped number.
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, value);
  if (at == start || error != std::errc()) return std::nullopt;
  return value;
}

std::optional<Version> version_at(std::string_view text, std::size_t at) {
  Version version;
  long* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const auto value = digits(text, at);
    if (!value) return std::nullopt;
    *parts[i] = *value;
  }
  return version;
}

}  // namespace

std::optional<Version> first_version(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Starts only at the first digit of a run, so an oversized number is not retried from its
    // middle. In "go1.22 v0.5.48" the tries at 1 and 22 fail for lack of a third or second part,
    // and the one at 0 gives 0.5.48.
    if (!is_digit(text[at]) || (at > 0 && is_digit(text[at - 1]))) continue;
    if (auto version = version_at(text, at)) return version;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> probe_version(const std::filesystem::path& binary,
                                                      std::chrono::milliseconds limit) {
  base::process::Command command{.program = binary.native(),
                                 .args = {"--version"},
                                 .env = {{std::string(kNoSelfUpdateVariable), "1"}},
                                 .working_dir = std::nullopt,
                                 .stdin_data = std::nullopt,
                                 .own_process_group = true};
  auto finished = base::process::run(command, {.time_limit = limit});
  if (!finished) return std::unexpected(fmt::format("cannot run {}: {}", binary.native(), finished.error().message));
  const auto& status = finished->status;
  // Tested before `success()`, so a timeout is named as such and not by the signal or exit code it
  // may have led to.
  if (status.timed_out) return std::unexpected(fmt::format("{} --version did not finish in time", binary.native()));
  if (!status.success()) {
    return std::unexpected(status.signal != 0 ? fmt::format("{} --version ended by signal {}", binary.native(), status.signal)
                                              : fmt::format("{} --version exited with {}", binary.native(), status.code));
  }
  return std::move(finished->stdout_bytes);
}

}  // namespace tool::update
