/*
 * Reads the latest version from the release feed, compares it as text with the running one and,
 * when it offers an update, joins the release notes of the versions between. check drives this: a
 * failure to read the latest version ends it, while notes that cannot be had are only left out.
 * Whether and how the package manager can upgrade is judged from the program's path and from
 * folders on disk, not from the feed.
 */
#include "app/desktop/update_check.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "app/desktop/app_version.h"
#include "app/tool/acquire.h"
#include "base/go_format.h"
#include "base/http.h"
#include "base/percent.h"
#include "base/trim.h"
#include "base/utf8.h"

namespace app::update_check {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxNotes = 50;
constexpr std::string_view kNotesSeparator = "\n\n---\n\n";

// The error_code overload does not throw for a path that cannot be examined; such a path counts as
// absent.
bool folder_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

struct FeedText {
  int status = 0;
  std::string body;
};

std::expected<FeedText, std::string> fetch(const Feed& feed, std::string_view path) {
  base::http::Request request;
  request.url = feed.base + std::string(path);
  request.time_limit = feed.time_limit;
  request.stop = feed.stop;
  auto reply = base::http::exchange(request);
  if (!reply) return std::unexpected(reply.error().message);
  // Checked apart from the reply itself, because a status can arrive and the body still fail.
  if (reply->body_error) return std::unexpected(*reply->body_error);
  return FeedText{reply->status, std::move(reply->body)};
}

std::optional<std::string> notes_of(const Feed& feed, const std::vector<std::string>& versions) {
  std::optional<std::string> notes;
  // The requests run one after another and each has the full time limit, so many versions can take
  // far longer than one limit.
  for (const auto& version : versions) {
    // The version may be the feed's own spelling, so it is encoded before it becomes part of the
    // path.
    auto reply = fetch(feed, "/kestrelon-app/RELEASE-NOTES-" + base::percent::encode(version) + ".md");
    // A missing or empty notes file only leaves that version out.
    if (!reply || reply->status < 200 || reply->status > 299 || !base::utf8::is_valid(reply->body) ||
        base::trim(reply->body).empty()) {
      continue;
    }
    notes = notes ? *notes + std::string(kNotesSeparator) + reply->body : reply->body;
  }
  return notes;
}

// One piece of a feed version: 0 unless it is a decimal number within 32 bits.
std::uint32_t version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be checked as well:
  // "3-beta" reads as 3 but leaves "-beta" over and gives 0.
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

FeedVersion parse_semver(std::string_view text) {
  std::array<std::uint32_t, 3> numbers{};
  for (std::uint32_t& number : numbers) {
    const auto end = text.find('.');
    number = version_piece(text.substr(0, end));
    // This was the last piece; the numbers not reached keep their 0.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return FeedVersion{numbers[0], numbers[1], numbers[2]};
}

std::vector<std::string> versions_between(std::string_view current, std::string_view latest) {
  const FeedVersion from = parse_semver(current);
  const FeedVersion to = parse_semver(latest);
  if (from.major != to.major || from.minor != to.minor) return {std::string(latest)};
  std::vector<std::string> versions;
  // Counted in 64 bits so that patch can pass the largest 32-bit value and end the loop. From
  // 1.4.2 to 1.4.5 this gives 1.4.3, 1.4.4 and 1.4.5; past the cap the lowest patches are the ones
  // kept.
  for (std::uint64_t patch = std::uint64_t{from.patch} + 1; patch <= to.patch && versions.size() < kMaxNotes; ++patch) {
    versions.push_back(fmt::format("{}.{}.{}", to.major, to.minor, patch));
  }
  return versions;
}

bool is_brew_install(const self_heal::HealInputs& install) {
  if (install.executable) {
    const std::string path = base::utf8::decode_lossy(install.executable->string());
    if (path.find("/Cellar/kestrelon-app/") != std::string::npos || path.find("/opt/kestrelon-app/") != std::string::npos) {
      return true;
    }
  }
  // An existing folder is enough, even when the running program was started from elsewhere.
  for (const auto& cellar : install.places.cellars) {
    if (folder_exists(cellar)) return true;
  }
  for (const auto& caskroom : install.places.caskrooms) {
    if (folder_exists(caskroom)) return true;
  }
  return false;
}

InstallChannel is_cask_install(const self_heal::HealInputs& install) {
  for (const auto& caskroom : install.places.caskrooms) {
    if (folder_exists(caskroom)) return InstallChannel::cask;
  }
  // Also the answer when no package manager folder exists, so the channel means something only
  // together with can_auto_upgrade.
  return InstallChannel::formula;
}

std::expected<AppUpdateCheck, tool::CliError> check(const Feed& feed, const self_heal::HealInputs& install) {
  auto reply = fetch(feed, "/kestrelon-app/latest");
  if (!reply) return std::unexpected(tool::CliError::network("release feed: " + reply.error()));
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(tool::CliError::network(fmt::format("release feed answered {}", reply->status)));
  }
  if (!base::utf8::is_valid(reply->body)) {
    return std::unexpected(
        tool::CliError::parse("release feed is not text: " + base::go::quote(base::trim(reply->body))));
  }
  AppUpdateCheck result;
  result.current = install.running_version;
  result.latest = std::string(base::trim(reply->body));
  result.can_auto_upgrade = is_brew_install(install);
  result.install_channel = is_cask_install(install);
  // "dev" offers no release; any other version than this one is offered, older or newer.
  result.update_available = !result.latest.empty() && result.latest != "dev" && result.latest != result.current;
  // An offered version can come without notes: running 1.4.5 with 1.4.3 on the feed is an update,
  // but the patch loop would start at 6 and yields nothing to fetch.
  if (result.update_available) result.notes = notes_of(feed, versions_between(result.current, result.latest));
  return result;
}

std::expected<AppUpdateCheck, tool::CliError> app_update_check(std::shared_ptr<self_upgrade::UpgradeState> state) {
  return check(Feed{.base = tool::download_base(), .stop = state->stop.get_token()}, state->install);
}

}  // namespace app::update_check
