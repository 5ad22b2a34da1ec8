#include "devservice/gateway_routes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace devservice {

namespace {

using namespace std::chrono_literals;

// Long enough that a reader sees the reply arrive in pieces, short enough for tests.
constexpr auto kFragmentPause = 5ms;
constexpr std::size_t kEchoedChars = 200;

Reply json_reply(int status, const nlohmann::json& body) {
  return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body.dump()};
}

std::optional<std::string_view> header(const RecordedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (std::ranges::equal(key, name, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); }))
      return std::string_view(value);
  }
  return std::nullopt;
}

std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply chat_stream(const RecordedRequest& request) {
  const auto authorization = header(request, "Authorization");
  if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7) {
    return json_reply(401, {{"error", "unauthorized"}});
  }
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("message") || !body["message"].is_string()) {
    return json_reply(400, {{"error", "body must be an object with a text \"message\""}});
  }
  Reply reply{.status = 200,
              .headers = {{"Content-Type", "text/event-stream"},
                          {"Cache-Control", "no-cache"},
                          {"Transfer-Encoding", "chunked"}}};
  for (std::string& event : agent_reply_events(body["message"].get<std::string>())) {
    reply.chunks.emplace_back(kFragmentPause, std::move(event));
  }
  return reply;
}

}  // namespace

std::string sse_event(std::string_view data, std::string_view name) {
  if (name.empty()) return fmt::format("data: {}\n\n", data);
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

std::string text_event(std::string_view type, std::string_view text) {
  return sse_event(fmt::format(R"({{"type":{},"data":{{"text":{}}}}})", json_text(type), json_text(text)));
}

std::string end_event() { return sse_event(R"({"type":"persistence_complete"})"); }

std::string agent_reply(std::string_view prompt) {
  std::string echoed(prompt.substr(0, kEchoedChars));
  return fmt::format("Hello from your cloud agent. You said: {}", echoed);
}

std::vector<std::string> agent_reply_events(std::string_view prompt) {
  const std::string reply = agent_reply(prompt);
  std::vector<std::string> events;
  // A fragment per word, each keeping the space after it, so they join to the reply.
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find(' ', start);
    end = end == std::string::npos ? reply.size() : end + 1;
    events.push_back(text_event("text_delta", std::string_view(reply).substr(start, end - start)));
    start = end;
  }
  events.push_back(text_event("text_complete", reply));
  events.push_back(end_event());
  return events;
}

void install_gateway_routes(Server& server) {
  server.handle("POST", std::string(kChatStreamPath), chat_stream);
  server.handle("GET", std::string(kVersionPath), [](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "v" KESTRELON_VERSION "\n"};
  });
}

}  // namespace devservice
