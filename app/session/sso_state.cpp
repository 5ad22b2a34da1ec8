/*
 * Keeps one pending sign-in as a file holding "nonce:seconds" and judges returning links against
 * it. begin overwrites the file, so a newer sign-in replaces an earlier one; take_if_matches
 * deletes it once the nonce matches and only then looks at the age. The short overloads supply the
 * folder and the time and take no lock themselves, because the long ones lock a non-recursive
 * mutex.
 */
#include "app/session/sso_state.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/tool/paths.h"
#include "app/session/session_access.h"
#include "base/atomic_file.h"
#include "base/service_hosts.h"
#include "base/uuid.h"

namespace app::session {
namespace {

constexpr std::string_view kNonceVariable = "KR_SSO_NONCE_DIR";
constexpr std::size_t kMaxNonceFileBytes = 256;

std::optional<std::string> read_nonce_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(kMaxNonceFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reading past the end of a short file sets eof and fail but not bad, so the usual short file
  // passes, and gcount gives its real length. At most 257 bytes are kept.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Unsigned decimal; anything else (sign, space, overflow) reads as the epoch.
std::uint64_t stored_seconds(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12x" parses as 12 with end short of the text; the
  // end test turns that into 0.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> nonce_folder() {
  if (const char* folder = std::getenv(kNonceVariable.data()); folder != nullptr && *folder != '\0') {
    return std::filesystem::path(folder);
  }
  return tool::paths::data_dir();
}

std::filesystem::path nonce_file(const std::filesystem::path& folder) { return folder / "sso_nonce"; }

std::string sign_in_url(std::string_view nonce) {
  return base::service_base(base::ServiceHost::Signin) + "/cli-auth?redirect=kestrelon%3A%2F%2Flogin&state=" +
         std::string(nonce);
}

std::string SsoState::begin() { return begin(nonce_folder(), unix_now()); }

NonceMatch SsoState::take_if_matches(std::string_view state) {
  return take_if_matches(nonce_folder(), state, unix_now());
}

std::string SsoState::begin(const std::optional<std::filesystem::path>& folder, std::int64_t now) {
  const std::lock_guard lock(mutex_);
  std::string nonce = base::uuid_v4();
  if (folder) {
    (void)base::write_file_atomic(nonce_file(*folder), nonce + ":" + std::to_string(now), 0600,
                                  {.create_parents_mode = 0700});
  }
  return sign_in_url(nonce);
}

NonceMatch SsoState::take_if_matches(const std::optional<std::filesystem::path>& folder, std::string_view state,
                                     std::int64_t now) {
  const std::lock_guard lock(mutex_);
  if (!folder) return NonceMatch::not_ours;
  const std::filesystem::path file = nonce_file(*folder);
  const auto content = read_nonce_file(file);
  if (!content) return NonceMatch::not_ours;
  const std::string_view text(*content);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(0, colon) != state) return NonceMatch::not_ours;

  std::error_code ignored;
  std::filesystem::remove(file, ignored);  // this sign-in's answer has come back: used up
  const std::uint64_t written = stored_seconds(text.substr(colon + 1));
  const std::uint64_t current = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  // A time written ahead of the clock counts as age 0 instead of wrapping the unsigned
  // subtraction. Written at 1000, a link at 1600 has age 600 and is taken, one at 1601 is stale;
  // an unreadable time reads as 0 and so is stale at any present-day clock.
  const std::uint64_t age = written > current ? 0 : current - written;
  return age <= static_cast<std::uint64_t>(kNonceMaxAgeSeconds) ? NonceMatch::taken : NonceMatch::stale;
}

}  // namespace app::session
