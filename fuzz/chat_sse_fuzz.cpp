// Reads arbitrary bytes as the tool's event-stream output the chat shows. Besides never
// crashing or throwing: the events are the same however the bytes are cut into pieces,
// and each keeps its promises (texts never empty, titles trimmed, actions objects).
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/chat/sse_parser.h"
#include "app/tool/cli_error.h"

namespace {

using nlohmann::json;
namespace sse = app::chat::sse;

// An absent value becomes null, so it still differs from a present zero or empty text when two
// runs are compared.
json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

// One event as a value, its promises checked on the way.
json described(const app::chat::SseEvent& event) {
  // Each event becomes an array led by its kind, so a Text and a ThinkingDelta with the same words
  // do not compare equal.
  return std::visit(
      [](const auto& e) -> json {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, sse::Phase>) {
          return json::array({"phase", app::chat::phase_name(e.phase)});
        } else if constexpr (std::is_same_v<E, sse::Text>) {
          if (e.text.empty()) std::abort();
          return json::array({"text", e.text});
        } else if constexpr (std::is_same_v<E, sse::ThinkingDelta>) {
          if (e.text.empty()) std::abort();
          return json::array({"thinking_delta", e.text});
        } else if constexpr (std::is_same_v<E, sse::ThinkingRawDelta>) {
          if (e.text.empty()) std::abort();
          return json::array({"thinking_raw_delta", e.text});
        } else if constexpr (std::is_same_v<E, sse::ThinkingComplete>) {
          return json::array({"thinking_complete", optional_json(e.thinking), optional_json(e.duration_ms)});
        } else if constexpr (std::is_same_v<E, sse::ThinkingRawComplete>) {
          return json::array({"thinking_raw_complete", optional_json(e.thinking)});
        } else if constexpr (std::is_same_v<E, sse::Tool>) {
          return json::array({"tool", static_cast<int>(e.kind), e.data});
        } else if constexpr (std::is_same_v<E, sse::Meta>) {
          // A Meta event has to bring usage, a cost or both.
          if (e.usage.is_null() && !e.cumulative_cost) std::abort();
          return json::array({"meta", e.usage, optional_json(e.cumulative_cost)});
        } else if constexpr (std::is_same_v<E, sse::ThreadTitle>) {
          if (e.title.empty() || app::tool::trim_white_space(e.title) != e.title) std::abort();
          return json::array({"title", e.title});
        } else {
          // Takes whichever event type is not named above, so a newly added type without an action
          // member stops the build here.
          if (!e.action.is_object()) std::abort();
          return json::array({"action", e.action});
        }
      },
      event);
}

// Feeds a fresh parser and joins the events of all pushes into one list, so it does not matter
// which push gave an event. The piece must be at least 1, or the loop would not advance; substr
// shortens the last one.
json read(std::string_view stream, std::size_t piece) {
  app::chat::SseParser parser;
  json events = json::array();
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    for (const auto& event : parser.push(stream.substr(at, piece))) events.push_back(described(event));
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte only picks the piece length, 1 to 23, and is not part of the stream. A first
  // byte of 25 gives 1 + 2 = 3, so seven stream bytes go in as 3, 3 and 1.
  const std::size_t piece = 1 + data[0] % 23;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A piece longer than the stream puts it all into one push, the reference for the cut run.
  const json whole = read(stream, stream.size() + 1);
  if (read(stream, piece) != whole) std::abort();
  return 0;
}
