#include "platform/content_policy.h"

#include <algorithm>
#include <vector>

#include "base/service_hosts.h"

namespace platform {

namespace {

constexpr base::ServiceHost kServiceHosts[] = {base::ServiceHost::Account,      base::ServiceHost::Ai,
                                               base::ServiceHost::Preview,      base::ServiceHost::Credit,
                                               base::ServiceHost::Subscription, base::ServiceHost::Signin,
                                               base::ServiceHost::Chatroom};

// "scheme://host[:port]" of a base URL: a source with a path would match only below it.
std::string origin_of(std::string_view base_url) {
  const std::size_t authority = base_url.find("://");
  if (authority == std::string_view::npos) return std::string(base_url);
  return std::string(base_url.substr(0, base_url.find('/', authority + 3)));
}

std::string connect_sources() {
  std::vector<std::string> sources{"'self'"};
  // The stand-in serves every host from one origin: each source is listed once.
  const auto add = [&sources](std::string source) {
    if (std::ranges::find(sources, source) == sources.end()) sources.push_back(std::move(source));
  };
  for (const base::ServiceHost host : kServiceHosts) add(origin_of(base::service_base(host)));
  for (const std::string_view origin : kOutsideConnectOrigins) add(std::string(origin));
  std::string joined;
  for (const std::string& source : sources) joined += (joined.empty() ? "" : " ") + source;
  return joined;
}

}  // namespace

std::string content_security_policy() {
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' https: data: blob:; "
         "font-src 'self' data:; "
         "connect-src " + connect_sources() + "; "
         "media-src 'self' blob:; "
         "object-src 'none'; "
         "frame-src 'none'; "
         "base-uri 'none'; "
         "form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace platform
