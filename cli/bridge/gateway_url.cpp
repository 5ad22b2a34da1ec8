#include "cli/bridge/gateway_url.h"

namespace tool::bridge {

std::string websocket_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  if (base.starts_with("https://")) {
    url = "wss://" + std::string(base.substr(8));
  } else if (base.starts_with("http://")) {
    url = "ws://" + std::string(base.substr(7));
  } else {
    url = std::string(base);
  }
  return url + "/ws/cli-shell";
}

}  // namespace tool::bridge
