#include "cli/update/release_key.h"

#include <cstdlib>

#include "base/url.h"

#ifndef KESTRELON_RELEASE_PUBLIC_KEY
#define KESTRELON_RELEASE_PUBLIC_KEY ""
#endif

namespace tool::update {

namespace {

// Read from the URL's own text: the authority exactly as written, no user part, so no
// spelling of a remote host can pass for a loopback one.
bool is_loopback_url(std::string_view server) {
  const auto scheme_end = server.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view authority = server.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return base::url::is_loopback_host(host);
}

}  // namespace

std::string release_key_for(std::string_view server) {
  if (is_loopback_url(server)) {
    const char* override_key = std::getenv(std::string(kReleaseKeyVariable).c_str());
    if (override_key != nullptr && *override_key != '\0') return override_key;
  }
  return KESTRELON_RELEASE_PUBLIC_KEY;
}

}  // namespace tool::update
