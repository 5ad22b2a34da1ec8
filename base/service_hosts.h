// Base URLs of the service's hosts. Each is a fixed value of the build; the one
// setting KESTRELON_DEV_SERVICE (a loopback origin only) maps every host onto a
// path prefix of the local stand-in instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class ServiceHost { Account, Ai, Preview, Credit, Subscription, Signin, Chatroom };

inline constexpr std::string_view kDevServiceVariable = "KESTRELON_DEV_SERVICE";

// The path prefix of a host on the local stand-in ("/account", "/ai", …).
std::string_view dev_service_prefix(ServiceHost host);

// The stand-in's origin when KESTRELON_DEV_SERVICE names a loopback http(s) origin;
// none when unset, empty or not loopback (a non-loopback value is ignored).
std::optional<std::string> dev_service_origin();

// The base URL for a host, without a trailing slash.
std::string service_base(ServiceHost host);

}  // namespace base
