#include "base/url.h"

#include "base/service_hosts.h"

#include <arpa/inet.h>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace base::url {

namespace {
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

std::expected<Parts, std::string> parse(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::unexpected("invalid URL: " + parsed.error().message());
  // After an authority the path is empty or starts with "/". The parser can stop the
  // host early at something that looks like an address ("127.0.0.1.example.com" as host
  // "127.0.0.1" and path ".example.com"), while the transport would resolve the whole
  // name: such a text is refused rather than read two ways.
  const auto path = parsed->encoded_path();
  if (!path.empty() && path.front() != '/') return std::unexpected(std::string("invalid URL: host not followed by a path"));
  Parts parts;
  parts.scheme = lower(parsed->scheme());
  parts.host = lower(parsed->encoded_host_address());
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  parts.port = std::string(parsed->port());
  if (parts.host.empty()) return std::unexpected(std::string("invalid URL: no host"));
  return parts;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  std::string name(host);
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::expected<void, std::string> check_transport(std::string_view text) {
  auto parts = parse(text);
  if (!parts) return std::unexpected(parts.error());
  if (parts->scheme == "https" || parts->scheme == "wss") return {};
  if ((parts->scheme == "http" || parts->scheme == "ws") && is_loopback_host(parts->host)) return {};
  if (parts->scheme == "http" || parts->scheme == "ws")
    return std::unexpected("refusing unencrypted " + parts->scheme + " to non-loopback host " + parts->host);
  return std::unexpected("unsupported URL scheme: " + parts->scheme);
}

std::expected<void, std::string> check_browser_url(std::string_view text) {
  auto parts = parse(text);
  if (!parts) return std::unexpected(parts.error());
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && is_loopback_host(parts->host) && dev_service_origin()) return {};
  if (parts->scheme == "http") return std::unexpected("refusing to open an unencrypted http address");
  return std::unexpected("refusing to open a " + parts->scheme + " address");
}

}  // namespace base::url
