/*
 * Chooses the base URL for each host. service_base asks dev_service_origin first and appends the
 * host's path prefix to that origin; without a usable origin it falls back to the fixed address.
 * The environment is read on every call and nothing is cached.
 */
#include "base/service_hosts.h"

#include <cstdlib>

#include "base/url.h"

namespace base {

namespace {
std::string_view production_base(ServiceHost host) {
  switch (host) {
    case ServiceHost::Account: return "https://account.kestrelonhub.com";
    case ServiceHost::Ai: return "https://ai.kestrelonhub.com";
    case ServiceHost::Preview: return "https://preview.kestrelonhub.com";
    case ServiceHost::Credit: return "https://credit.kestrelonhub.com";
    case ServiceHost::Subscription: return "https://subscription.kestrelonhub.com";
    case ServiceHost::Signin: return "https://kestrelonhub.com";
    case ServiceHost::Chatroom: return "https://chat.kestrelonhub.com";
  }
  // Reached only by a value outside the enumerators; a new enumerator needs a case in both
  // switches, or its base comes out empty or without a prefix.
  return {};
}
}  // namespace

std::string_view dev_service_prefix(ServiceHost host) {
  switch (host) {
    case ServiceHost::Account: return "/account";
    case ServiceHost::Ai: return "/ai";
    case ServiceHost::Preview: return "/preview";
    case ServiceHost::Credit: return "/credit";
    case ServiceHost::Subscription: return "/subscription";
    case ServiceHost::Signin: return "/signin";
    case ServiceHost::Chatroom: return "/chatroom";
  }
  return {};
}

std::optional<std::string> dev_service_origin() {
  const char* value = std::getenv(std::string(kDevServiceVariable).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string origin(value);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  auto parts = url::parse(origin);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || !url::is_loopback_host(parts->host))
    return std::nullopt;
  return origin;
}

std::string service_base(ServiceHost host) {
  if (auto origin = dev_service_origin()) return *origin + std::string(dev_service_prefix(host));
  return std::string(production_base(host));
}

}  // namespace base
