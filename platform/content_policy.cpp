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

// The hosts whose pictures a page loads without the user's click: the preview host (the
// workspace's files, the container's pages) and the AI host (the profile's avatar).
constexpr base::ServiceHost kImageHosts[] = {base::ServiceHost::Preview, base::ServiceHost::Ai};

// "scheme://host[:port]" of a base URL: a source with a path would match only below it.
std::string origin_of(std::string_view base_url) {
  const std::size_t authority = base_url.find("://");
  if (authority == std::string_view::npos) return std::string(base_url);
  return std::string(base_url.substr(0, base_url.find('/', authority + 3)));
}

// The stand-in serves every host from one origin: each source is listed once.
class SourceList {
 public:
  explicit SourceList(std::string first) { add(std::move(first)); }
  void add(std::string source) {
    if (std::ranges::find(sources_, source) == sources_.end()) sources_.push_back(std::move(source));
  }
  std::string text() const {
    std::string joined;
    for (const std::string& source : sources_) joined += (joined.empty() ? "" : " ") + source;
    return joined;
  }

 private:
  std::vector<std::string> sources_;
};

std::string connect_sources() {
  SourceList sources("'self'");
  for (const base::ServiceHost host : kServiceHosts) sources.add(origin_of(base::service_base(host)));
  for (const std::string_view origin : kOutsideConnectOrigins) sources.add(std::string(origin));
  return sources.text();
}

std::string image_sources() {
  SourceList sources("'self'");
  for (const base::ServiceHost host : kImageHosts) sources.add(origin_of(base::service_base(host)));
  sources.add("data:");
  sources.add("blob:");
  return sources.text();
}

}  // namespace

std::string content_security_policy() {
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src " + image_sources() + "; "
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
