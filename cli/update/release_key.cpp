#include "cli/update/release_key.h"

#include <cstdlib>

#include "base/url.h"

#ifndef KESTRELON_RELEASE_PUBLIC_KEY
#define KESTRELON_RELEASE_PUBLIC_KEY ""
#endif

namespace tool::update {

namespace {

bool is_loopback_url(std::string_view server) {
  const auto parts = base::url::parse(server);
  return parts && base::url::is_loopback_host(parts->host);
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
