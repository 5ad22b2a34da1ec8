#include "devservice/release_routes.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/sha256.h"
#include "devservice/request_parts.h"

namespace devservice {

namespace {

Reply not_published() {
  return Reply{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "no build published\n"};
}

// If-None-Match holds a list of tags, each maybe weak ("W/") and quoted, or "*".
bool names_tag(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    if (item == tag || item == "*") return true;
  }
  return false;
}

}  // namespace

void install_release_routes(Server& server) {
  server.handle("GET", std::string(kToolAssetPath), [](const RecordedRequest&) { return not_published(); });
  server.handle("GET", std::string(kToolSignaturePath), [](const RecordedRequest&) { return not_published(); });
}

void publish_release(Server& server, Release release) {
  auto published = std::make_shared<const Release>(std::move(release));
  const std::string tag = base::sha256::hex_of(published->binary);
  server.handle("GET", std::string(kToolAssetPath), [published, tag](const RecordedRequest& request) {
    const std::string quoted = "\"" + tag + "\"";
    if (names_tag(header(request, "If-None-Match").value_or(""), tag)) return Reply{.status = 304, .headers = {{"ETag", quoted}}};
    return Reply{.status = 200,
                 .headers = {{"Content-Type", "application/octet-stream"}, {"ETag", quoted}},
                 .body = published->binary};
  });
  server.handle("GET", std::string(kToolSignaturePath), [published](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = published->signature};
  });
}

}  // namespace devservice
