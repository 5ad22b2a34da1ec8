/*
 * Turns raw recorded requests into JSON bodies, query parameters, headers and bearer tokens, and
 * builds JSON replies. Input that is missing or does not parse gives an empty result, not an
 * exception. The header and bearer results are views into the request, so they must not outlive
 * it.
 */
#include "devservice/request_parts.h"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>

namespace devservice {

Reply json_reply(int status, const nlohmann::json& body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body.dump()};
}

Reply error_reply(int status, std::string_view error) { return json_reply(status, {{"error", error}}); }

std::optional<nlohmann::json> object_body(const RecordedRequest& request) {
  // With exceptions off, a syntax error yields a discarded value, which is not an object and so
  // ends as nullopt too.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

std::map<std::string, std::string> query_of(const RecordedRequest& request) {
  std::map<std::string, std::string> query;
  auto target = boost::urls::parse_origin_form(request.target);
  if (!target) return query;
  // emplace leaves an existing key alone, so "a=1&a=2" gives a = 1.
  for (const auto& param : target->params()) query.emplace(param.key, param.value);
  return query;
}

std::optional<std::string> query_value(const RecordedRequest& request, std::string_view key) {
  auto target = boost::urls::parse_origin_form(request.target);
  if (!target) return std::nullopt;
  for (const auto& param : target->params()) {
    if (param.key == key) return std::string(param.value);
  }
  return std::nullopt;
}

std::optional<std::string_view> header(const RecordedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (std::ranges::equal(key, name, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }))
      return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::string_view> bearer(const RecordedRequest& request) {
  const auto value = header(request, "Authorization");
  // "Bearer " is 7 characters long; a value of just that size has no token.
  if (!value || !value->starts_with("Bearer ") || value->size() == 7) return std::nullopt;
  return value->substr(7);
}

}  // namespace devservice
