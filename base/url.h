// URL checks shared by every client: which transports we accept and where.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base::url {

struct Parts {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
  std::string port;    // empty when absent
};

std::expected<Parts, std::string> parse(std::string_view url);

// 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(std::string_view host);

// Encrypted transports only, except to loopback hosts (tests and the local stand-in):
// "https"/"wss" anywhere, "http"/"ws" only to a loopback host.
// Answers the reason when refused.
std::expected<void, std::string> check_transport(std::string_view url);

// A service-given address the user's browser may be sent to: "https" anywhere; "http"
// only to a loopback host, and only while the local stand-in is in use
// (KESTRELON_DEV_SERVICE). Answers the reason when refused.
std::expected<void, std::string> check_browser_url(std::string_view url);

}  // namespace base::url
