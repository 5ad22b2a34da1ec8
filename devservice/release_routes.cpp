/*
 * Registers handlers for two release feeds and swaps them when something is published. The install
 * function puts a 404 answer on each path; a publish function then registers a new handler on the
 * same path, which replaces the one before. Each published release lives in a shared constant
 * object owned by the handlers that serve it, so the caller may drop its own copy.
 */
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
    // Without a comma, find gives npos: substr then takes the whole rest and the list becomes
    // empty, which ends the loop.
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // The weak mark stands outside the quotes, so it has to go first: W/"ab" becomes "ab" in
    // quotes, then plain ab.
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
  server.handle("GET", std::string(kAppLatestPath), [](const RecordedRequest&) { return not_published(); });
  server.handle_prefix("GET", std::string(kAppNotesPrefix), [](const RecordedRequest&) { return not_published(); });
}

void publish_release(Server& server, Release release) {
  auto published = std::make_shared<const Release>(std::move(release));
  // The tag is computed once here and captured by value, so requests do not hash the binary again.
  const std::string tag = base::sha256::hex_of(published->binary);
  server.handle("GET", std::string(kToolAssetPath), [published, tag](const RecordedRequest& request) {
    const std::string quoted = "\"" + tag + "\"";
    // A missing header becomes an empty list, which names no tag, so the full build is sent.
    if (names_tag(header(request, "If-None-Match").value_or(""), tag)) return Reply{.status = 304, .headers = {{"ETag", quoted}}};
    return Reply{.status = 200,
                 .headers = {{"Content-Type", "application/octet-stream"}, {"ETag", quoted}},
                 .body = published->binary};
  });
  server.handle("GET", std::string(kToolSignaturePath), [published](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = published->signature};
  });
}

void publish_app_release(Server& server, AppRelease release) {
  auto published = std::make_shared<const AppRelease>(std::move(release));
  server.handle("GET", std::string(kAppLatestPath), [published](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = published->latest};
  });
  server.handle_prefix("GET", std::string(kAppNotesPrefix), [published](const RecordedRequest& request) {
    // The route matched on this prefix, so the target is at least that long. A target ending in
    // "RELEASE-NOTES-0.5.49.md?x=1" leaves "0.5.49.md" after the query is cut, and the map is
    // asked for "0.5.49".
    std::string_view name = std::string_view(request.target).substr(kAppNotesPrefix.size());
    name = name.substr(0, name.find('?'));
    // This check also keeps the size() - 3 below from wrapping around on a short name.
    if (!name.ends_with(".md")) return not_published();
    const auto notes = published->notes.find(std::string(name.substr(0, name.size() - 3)));
    if (notes == published->notes.end()) return not_published();
    return Reply{.status = 200, .headers = {{"Content-Type", "text/markdown"}}, .body = notes->second};
  });
}

}  // namespace devservice
