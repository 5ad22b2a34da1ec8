/*
 * Builds the gateway's chat replies and reports the tool's version. A chat request is checked for
 * a bearer and then for its body, after which the dev: words in its prompt choose the reply; the
 * text is split into one event per word, and each is queued in the Reply with its own pause. The
 * turn is filed with the AI routes before the Reply is returned, so filing comes ahead of the
 * stream. The handlers keep nothing of their own between requests.
 */
#include "devservice/gateway_routes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "devservice/ai_routes.h"
#include "devservice/request_parts.h"

namespace devservice {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kEchoedChars = 200;
constexpr std::size_t kDefaultTitleChars = 48;
constexpr std::string_view kTitleWord = "dev:title=";

// The result is a quoted JSON string on one line, since dump escapes newlines, and sse_event needs
// that for its single data line. Invalid UTF-8 turns into U+FFFD instead of making dump throw;
// agent_reply cuts the prompt by bytes and can split a character.
std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The title the service gives a thread its first turn opens.
std::string thread_title_of(std::string_view prompt, const ReplyOptions& options) {
  if (!options.title.empty()) return options.title;
  std::string_view line = prompt.substr(0, prompt.find('\n'));
  // The trims come after the cut, so a space left at the end by truncation goes too. A prompt
  // whose first line is blank gives an empty title.
  line = base::utf8::truncate_chars(line, kDefaultTitleChars);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  return std::string(line);
}

std::string slow_reply() {
  std::string reply = "A slow reply, one word at a time:";
  for (std::size_t word = 1; word <= kSlowReplyWords; ++word) reply += fmt::format(" word-{}", word);
  return reply;
}

// A fragment per word, each keeping the space after it, so they join to the reply.
std::vector<std::string> word_events(std::string_view reply) {
  std::vector<std::string> events;
  std::size_t start = 0;
  // "Hello from" gives "Hello " (the space is at 5, so end is 6) and then "from", which has no
  // space after it and ends at reply.size(). An empty reply gives no events.
  while (start < reply.size()) {
    std::size_t end = reply.find(' ', start);
    end = end == std::string::npos ? reply.size() : end + 1;
    events.push_back(text_event("text_delta", reply.substr(start, end - start)));
    start = end;
  }
  return events;
}

Reply chat_stream(const Server& server, std::chrono::milliseconds word_pause, const RecordedRequest& request) {
  if (!bearer(request)) {
    return json_reply(401, {{"error", "unauthorized"}});
  }
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so takes
  // the 400 below.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("message") || !body["message"].is_string()) {
    return json_reply(400, {{"error", "body must be an object with a text \"message\""}});
  }
  const std::string prompt = body["message"].get<std::string>();
  const ReplyOptions options = reply_options(prompt);
  Reply reply{.status = 200,
              .headers = {{"Content-Type", "text/event-stream"},
                          {"Cache-Control", "no-cache"},
                          {"Transfer-Encoding", "chunked"}}};
  if (!options.title.empty()) {
    reply.chunks.emplace_back(0ms, sse_event(fmt::format(R"({{"type":"thread_title","data":{{"title":{}}}}})",
                                                         json_text(options.title))));
  }
  std::optional<std::string> filed_reply;
  if (options.slow) {
    const std::string text = slow_reply();
    // Eight opening words and 600 numbered ones make 608 fragments, about 30 seconds at 50 ms
    // each; word_pause plays no part in this branch.
    for (std::string& event : word_events(text)) reply.chunks.emplace_back(kSlowWordPause, std::move(event));
    reply.chunks.emplace_back(kSlowWordPause, text_event("text_complete", text));
    reply.chunks.emplace_back(kSlowWordPause, end_event());
  } else {
    for (std::string& event : agent_reply_events(prompt)) reply.chunks.emplace_back(word_pause, std::move(event));
    // The text depends on the prompt alone, so this second call files exactly what the events
    // above carry.
    filed_reply = agent_reply(prompt);
  }
  // Without a non-empty text thread_id the reply still streams, but no turn is filed.
  if (body.contains("thread_id") && body["thread_id"].is_string() && !body["thread_id"].get<std::string>().empty()) {
    file_chat_turn(server, ChatTurn{.thread_id = body["thread_id"].get<std::string>(),
                                    .prompt = prompt,
                                    .reply = std::move(filed_reply),
                                    .title = thread_title_of(prompt, options),
                                    .files = body.contains("files") && body["files"].is_array() ? body["files"]
                                                                                                 : nlohmann::json::array()});
  }
  return reply;
}

}  // namespace

std::string sse_event(std::string_view data, std::string_view name) {
  // `data` must hold no newline: the format writes one data line, and an empty line ends the
  // event.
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
  std::vector<std::string> events = word_events(reply);
  events.push_back(text_event("text_complete", reply));
  events.push_back(end_event());
  return events;
}

ReplyOptions reply_options(std::string_view prompt) {
  ReplyOptions options;
  std::size_t start = 0;
  while (start < prompt.size()) {
    // The last word has no whitespace after it, so npos is clamped to the prompt's size; start
    // then lands past the end and the loop stops. Runs of whitespace give empty words, which match
    // nothing.
    const std::size_t end = std::min(prompt.find_first_of(" \t\r\n", start), prompt.size());
    const std::string_view word = prompt.substr(start, end - start);
    if (word == "dev:slow") options.slow = true;
    // "dev:title=My_Plan" sets "My Plan". A bare "dev:title=" is ignored, as an empty title means
    // no title word, and with several title words the last one wins.
    if (word.starts_with(kTitleWord) && word.size() > kTitleWord.size()) {
      options.title = std::string(word.substr(kTitleWord.size()));
      std::ranges::replace(options.title, '_', ' ');
    }
    start = end + 1;
  }
  return options;
}

void install_gateway_routes(Server& server, std::chrono::milliseconds word_pause) {
  // The handler holds the server by reference and uses it on each chat request, so the server must
  // outlive it; the pause is copied.
  server.handle("POST", std::string(kChatStreamPath), [&server, word_pause](const RecordedRequest& request) {
    return chat_stream(server, word_pause, request);
  });
  server.handle("GET", std::string(kVersionPath), [](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = "v" KESTRELON_VERSION "\n"};
  });
}

}  // namespace devservice
