// The line parser over the tool's raw event-stream output: cuts the text into lines,
// decodes the JSON of each "data:" line and maps the service's event types onto the few
// stream events the chat shows. Lines it does not understand give nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::chat {

enum class StreamPhase { starting, thinking, responding };
std::string_view phase_name(StreamPhase phase);  // "starting", "thinking", "responding"

namespace sse {
struct Phase {
  StreamPhase phase;
};
struct Text {
  std::string text;  // never empty
};
struct ThinkingDelta {
  std::string text;  // never empty
};
struct ThinkingComplete {
  std::optional<std::string> thinking;
  std::optional<std::uint64_t> duration_ms;
};
struct ThinkingRawDelta {
  std::string text;  // never empty
};
struct ThinkingRawComplete {
  std::optional<std::string> thinking;
};
enum class ToolKind { start, complete, error };
struct Tool {
  ToolKind kind;
  nlohmann::json data;  // the event's data as sent, null included
};
struct Meta {
  nlohmann::json usage;  // null when absent
  std::optional<double> cumulative_cost;
};
struct ThreadTitle {
  std::string title;  // trimmed, never empty
};
struct ActionRequest {
  nlohmann::json action;  // an object
};
}  // namespace sse

using SseEvent = std::variant<sse::Phase, sse::Text, sse::ThinkingDelta, sse::ThinkingComplete,
                              sse::ThinkingRawDelta, sse::ThinkingRawComplete, sse::Tool, sse::Meta,
                              sse::ThreadTitle, sse::ActionRequest>;

class SseParser {
 public:
  // A single unfinished line longer than this is dropped whole: the tool's own limits end
  // a runaway stream, but nothing should grow memory without bound meanwhile.
  static constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

  // The events of every line this piece completes, in line order. Text after the last
  // line feed waits for the next piece; a last line without a line feed is never handled.
  std::vector<SseEvent> push(std::string_view piece);

  // One line without its line end.
  std::optional<SseEvent> parse_line(std::string_view line);

 private:
  std::string buffer_;
  bool discarding_ = false;  // inside an over-long line, until its line feed
  bool saw_text_delta_ = false;
};

// The field pickers of the mapping; `document` is one decoded event.
std::string text_of(const nlohmann::json& document);
std::string thinking_text_of(const nlohmann::json& document);
std::optional<nlohmann::json> action_of(const nlohmann::json& document);

}  // namespace app::chat
