/*
 * Decides where the installer comes from and whether a downloaded text may run. The URL selects
 * the digest, from the build or, for a loopback host, from the environment; the text must then
 * contain the markers and hash to that digest. An empty digest stands for "none pinned" throughout
 * and ends in a refusal.
 */
#include "app/desktop/vezazarud_installer_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/service_hosts.h"
#include "base/sha256.h"
#include "base/url.h"

#ifndef KESTRELON_VEZAZARUD_INSTALLER_SHA256
#define KESTRELON_VEZAZARUD_INSTALLER_SHA256 ""
#endif

namespace app::vezazarud {
namespace {

constexpr std::string_view kProductionApi = "https://api.vezazarud.net";

// Anything but 64 hex digits counts as no digest. Lower-casing matters because the digests are
// later compared as plain text.
std::string installer_digest_or_empty(std::string_view text) {
  if (text.size() != 64) return {};
  std::string lower;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return lower;
}

}  // namespace

std::string api_base() {
  if (auto origin = base::dev_service_origin()) return *origin + "/vezazarud";
  return std::string(kProductionApi);
}

std::string installer_url(std::string_view api_base) { return std::string(api_base) + "/install.sh"; }

bool has_installer_markers(std::string_view text) {
  // Each marker may stand anywhere in the text and in any order, but one missing is enough to
  // fail.
  return std::all_of(kInstallerMarkers.begin(), kInstallerMarkers.end(),
                     [text](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

std::string pinned_installer_digest(std::string_view url) {
  const auto parts = base::url::parse(url);
  if (parts && base::url::is_loopback_host(parts->host)) {
    const char* local = std::getenv(std::string(kInstallerDigestVariable).c_str());
    // An unset or empty variable falls through to the build's digest. A malformed one doesn't: it
    // yields an empty digest, so the install is refused.
    if (local != nullptr && *local != '\0') return installer_digest_or_empty(local);
  }
  return installer_digest_or_empty(KESTRELON_VEZAZARUD_INSTALLER_SHA256);
}

std::expected<void, std::string> check_installer_digest(std::string_view text, std::string_view pinned) {
  // Asked before hashing, so a build without a digest gets its own message instead of a mismatch.
  if (pinned.empty()) {
    return std::unexpected(std::string(
        "this build pins no SHA-256 digest for the Vezazarud installer (KESTRELON_VEZAZARUD_INSTALLER_SHA256) — "
        "refusing to run it"));
  }
  const std::string digest = base::sha256::hex_of(text);
  if (digest != pinned) {
    return std::unexpected("downloaded installer's SHA-256 " + digest + " is not the pinned " + std::string(pinned) +
                           " — refusing to run it");
  }
  return {};
}

}  // namespace app::vezazarud
