/*
 * Answers a chat completion by echoing the last message, with no state kept between requests. A
 * request passes the key check first and the body check second, so a call without a key gets 401
 * even when its body is malformed.
 */
#include "devservice/chat_completions_routes.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

namespace devservice {

namespace {

using json = nlohmann::json;

// Bytes that are not valid UTF-8 are replaced in the output; the default dump would throw on them.
Reply lenient_json_reply(int status, const json& body) {
  return Reply{.status = status,
               .headers = {{"Content-Type", "application/json"}},
               .body = body.dump(-1, ' ', false, json::error_handler_t::replace)};
}

// The header name matches in any case, but "Bearer " must be spelled exactly. Those are 7
// characters, so a size above 7 means at least one character of key follows; its value is not
// compared with anything.
bool has_bearer(const RecordedRequest& request) {
  return std::ranges::any_of(request.headers, [](const auto& header) {
    std::string name = header.first;
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "authorization" && header.second.starts_with("Bearer ") && header.second.size() > 7;
  });
}

Reply complete(const RecordedRequest& request) {
  if (!has_bearer(request)) return lenient_json_reply(401, {{"error", {{"message", "missing API key"}}}});
  const json body = json::parse(request.body, nullptr, false);
  // The checks run left to right, so the type is known before an element is read, and back() is
  // reached only on a non-empty list.
  if (!body.is_object() || !body.contains("model") || !body["model"].is_string() || !body.contains("messages") ||
      !body["messages"].is_array() || body["messages"].empty() || !body["messages"].back().is_object()) {
    return lenient_json_reply(400, {{"error", {{"message", "model and messages are required"}}}});
  }
  const std::string model = body["model"];
  // Earlier messages are not read. With model "m" and a last content of "hi" the answer is
  // "completion(m): hi"; a last message without content leaves nothing after the colon and space.
  const std::string content = body["messages"].back().value("content", std::string());
  return lenient_json_reply(200, {{"id", "chatcmpl-dev"},
                          {"object", "chat.completion"},
                          {"model", model},
                          {"choices",
                           {{{"index", 0},
                             {"message", {{"role", "assistant"}, {"content", "completion(" + model + "): " + content}}},
                             {"finish_reason", "stop"}}}}});
}

}  // namespace

void install_chat_completions_routes(Server& server) {
  server.handle("POST", std::string(kChatCompletionsPath), complete);
}

}  // namespace devservice
