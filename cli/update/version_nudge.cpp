/*
 * Prints a one-line hint when the gateway serves a version text other than the running one.
 * `nudge_if_behind` first applies the tests that need no network, then asks the gateway, and only
 * for a differing answer free of control characters writes the marker and prints. The marker's
 * modification time is the state kept between runs. Failures along the way are swallowed, so the
 * caller sees no error.
 */
#include "cli/update/version_nudge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/http.h"
#include "base/trim.h"
#include "base/unique_fd.h"
#include "cli/config/paths.h"
#include "cli/update/self_update_switch.h"

namespace tool::update {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxVersionBytes = 256;
// A missing or unreadable marker counts as not fresh. So does one dated in the future, as after
// the clock was set back; otherwise it could silence the hint for far longer than the quiet
// period. With 24 hours, an age of 23 is fresh and 24 is not.
bool marker_is_fresh(const fs::path& marker, std::chrono::hours quiet_period) {
  std::error_code error;
  const auto written = fs::last_write_time(marker, error);
  if (error) return false;
  const auto age = fs::file_time_type::clock::now() - written;
  return age >= fs::file_time_type::duration::zero() && age < quiet_period;
}

std::optional<std::string> server_version(std::string_view gateway, std::chrono::milliseconds limit) {
  while (gateway.ends_with('/')) gateway.remove_suffix(1);
  std::string body;
  const base::http::StreamHandlers handlers{
      .on_head = [](const base::http::Head& head) {
        return head.status == 200 ? base::http::Flow::Continue : base::http::Flow::Stop;
      },
      .on_body =
          [&body](std::string_view piece) {
            // `body.size()` never passes the cap of 256, so the subtraction cannot wrap.
            body.append(piece.substr(0, kMaxVersionBytes - body.size()));
            return body.size() >= kMaxVersionBytes ? base::http::Flow::Stop : base::http::Flow::Continue;
          },
  };
  auto end = base::http::stream({.method = "GET",
                                 .url = fmt::format("{}/kestrelon/version", gateway),
                                 .headers = {},
                                 .body = std::nullopt,
                                 .time_limit = limit,
                                 .connect_limit = std::nullopt},
                                handlers);
  if (!end || end->status != 200 || end->body_error) return std::nullopt;
  return std::string(base::trim(body));
}

// Freshness depends on the file's time and not on its text, so truncating and rewriting is what
// restarts the quiet period. Errors are ignored; the hint is then printed without a marker.
void write_marker(const fs::path& root, std::string_view text) {
  // The state root holds the login: owner-only, like every other path that makes it.
  if (!config::make_private_dir(root)) return;
  const fs::path marker = root / ".update-nudge";
  base::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return;
  const std::string line = std::string(text) + "\n";
  (void)!::write(fd.get(), line.data(), line.size());
}

}  // namespace

void nudge_if_behind(std::string_view version, std::string_view gateway, const std::optional<fs::path>& state_root,
                     std::FILE* err, const NudgeOptions& options) {
  if (self_update_disabled() || gateway.empty() || version.empty() || version == "dev") return;
  if (state_root && marker_is_fresh(*state_root / ".update-nudge", options.quiet_period)) return;
  const auto served = server_version(gateway, options.time_limit);
  if (!served || served->empty() || *served == version) return;
  // Printed to the user's terminal: a version text never carries control characters.
  if (std::ranges::any_of(*served, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return;
  if (state_root) write_marker(*state_root, *served);
  fmt::print(err, "(kestrelon {} is behind server {} — run `kestrelon update` to upgrade)\n", version, *served);
}

}  // namespace tool::update
