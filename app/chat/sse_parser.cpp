/*
 * Turns arbitrary pieces of a byte stream into typed events. Pieces are gathered into lines in a
 * buffer that survives between calls, and each finished line is parsed on its own as one JSON
 * document whose type selects the event. Lines that are malformed, unknown or lack what their
 * event needs yield nothing, so one bad line does not stop the stream. The parser also remembers
 * whether text deltas have been seen, which makes the order of events matter.
 */
#include "app/chat/sse_parser.h"

#include "app/chat/outside_json.h"
#include "app/tool/cli_error.h"

namespace app::chat {

namespace {

using nlohmann::json;

// The pointer refers into the document, so it is valid only while that document lives. A value
// that is not an object gives null, which lets lookups be chained.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const json* data_member(const json& document, std::string_view key) {
  const json* data = member(document, "data");
  return data == nullptr ? nullptr : member(*data, key);
}

std::optional<std::string> string_at(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<SseEvent> text_event(std::string text) {
  if (text.empty()) return std::nullopt;
  return sse::Text{std::move(text)};
}

// A negative number, a fraction or even 12.0 gives none, since the parser stores the last as
// floating point.
std::optional<std::uint64_t> non_negative_integer(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

// The data is passed on whole and unchecked, whatever its JSON type; only its absence drops the
// event.
std::optional<SseEvent> tool_event(const json& document, sse::ToolKind kind) {
  const json* data = member(document, "data");
  if (data == nullptr) return std::nullopt;
  return sse::Tool{kind, *data};
}

// The cost is read from usage.cumulative.cost. Usage without a numeric cost still makes an event,
// while missing or null usage makes none.
std::optional<SseEvent> meta_event(const json& document) {
  const json* usage = data_member(document, "usage");
  std::optional<double> cost;
  if (usage != nullptr) {
    const json* cumulative = member(*usage, "cumulative");
    const json* cost_value = cumulative == nullptr ? nullptr : member(*cumulative, "cost");
    if (cost_value != nullptr && cost_value->is_number()) cost = cost_value->get<double>();
  }
  json usage_copy = usage == nullptr ? json(nullptr) : *usage;
  if (!cost && usage_copy.is_null()) return std::nullopt;
  return sse::Meta{std::move(usage_copy), cost};
}

std::optional<SseEvent> title_event(const json& document) {
  // A blank data.title does not fall back to the document's own title.
  std::optional<std::string> title = string_at(data_member(document, "title"));
  if (!title) title = string_at(member(document, "title"));
  if (!title) return std::nullopt;
  std::string trimmed(tool::trim_white_space(*title));
  if (trimmed.empty()) return std::nullopt;
  return sse::ThreadTitle{std::move(trimmed)};
}

}  // namespace

std::string_view phase_name(StreamPhase phase) {
  switch (phase) {
    case StreamPhase::starting:
      return "starting";
    case StreamPhase::thinking:
      return "thinking";
    case StreamPhase::responding:
      return "responding";
  }
  return "starting";
}

// The first string found wins even if empty, so an empty data.text hides a top-level text.
std::string text_of(const json& document) {
  if (auto text = string_at(data_member(document, "text"))) return *text;
  if (auto text = string_at(member(document, "text"))) return *text;
  return {};
}

// Unlike text_of, empty strings are passed over: with data.text empty and data.delta "hm" the
// result is "hm". All keys inside data are tried before any at the top level.
std::string thinking_text_of(const json& document) {
  for (const char* key : {"text", "delta", "thinking"}) {
    if (auto text = string_at(data_member(document, key)); text && !text->empty()) return *text;
  }
  for (const char* key : {"text", "delta", "thinking"}) {
    if (auto text = string_at(member(document, key)); text && !text->empty()) return *text;
  }
  return {};
}

// An object in data is the action as it stands. Otherwise the document itself serves, without its
// type, provided it names an action: {"type":"action_request","action":"open"} becomes
// {"action":"open"}.
std::optional<json> action_of(const json& document) {
  if (const json* data = member(document, "data"); data != nullptr && data->is_object()) return *data;
  if (!document.is_object()) return std::nullopt;
  json copy = document;
  copy.erase("type");
  if (copy.contains("action_id") || copy.contains("action")) return copy;
  return std::nullopt;
}

// A piece may end mid-line or hold several lines. An unfinished tail stays in the buffer until a
// later piece brings its line feed, and yields no event before that.
std::vector<SseEvent> SseParser::push(std::string_view piece) {
  std::vector<SseEvent> events;
  while (!piece.empty()) {
    const std::size_t feed = piece.find('\n');
    // Without a line feed this takes the whole remaining piece.
    const std::string_view head = piece.substr(0, feed);
    if (discarding_) {
      // The rest of an over-long line, up to its line feed, is dropped.
    } else if (buffer_.size() + head.size() > kMaxLineBytes) {
      // The limit is tested before appending, so the buffer never grows past it; a line of exactly
      // the limit is kept.
      buffer_.clear();
      discarding_ = true;
    } else {
      buffer_.append(head);
    }
    if (feed == std::string_view::npos) break;
    piece.remove_prefix(feed + 1);
    // The line feed ends the dropped line. The buffer was emptied when dropping began, so the next
    // line starts fresh.
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    // A view into the buffer, which is therefore cleared only after parsing.
    std::string_view line = buffer_;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (auto event = parse_line(line)) events.push_back(std::move(*event));
    buffer_.clear();
  }
  return events;
}

std::optional<SseEvent> SseParser::parse_line(std::string_view line) {
  // Other stream fields, comments and blank separator lines end here. Data lines are not joined,
  // so an event must fit on one.
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  const std::string_view rest = tool::trim_white_space(line.substr(5));
  if (rest.empty()) return std::nullopt;
  const std::optional<json> parsed = parse_outside_json(rest);
  if (!parsed) return std::nullopt;
  const json& document = *parsed;
  const std::optional<std::string> type = string_at(member(document, "type"));
  if (!type) return std::nullopt;
  const std::string_view t = *type;

  if (t == "thread" || t == "turn_start" || t == "agent_start") return sse::Phase{StreamPhase::starting};
  if (t == "thinking_start") return sse::Phase{StreamPhase::thinking};
  if (t == "text_delta" || t == "content_block_delta" || t == "assistant_text_delta") {
    // Set before the text is examined, so even an empty delta suppresses the whole-text events
    // that follow.
    saw_text_delta_ = true;
    return text_event(text_of(document));
  }
  if (t == "text_complete" || t == "assistant_text") {
    // Whole-text events repeat what the deltas already delivered.
    if (saw_text_delta_) return std::nullopt;
    return text_event(text_of(document));
  }
  if (t == "thinking_delta" || t == "thinking_raw_delta") {
    std::string text = thinking_text_of(document);
    if (text.empty()) return std::nullopt;
    if (t == "thinking_delta") return sse::ThinkingDelta{std::move(text)};
    return sse::ThinkingRawDelta{std::move(text)};
  }
  if (t == "thinking_complete") {
    // A missing or mistyped field becomes none, and the event is still sent because completion
    // itself matters.
    return sse::ThinkingComplete{string_at(data_member(document, "thinking")),
                                 non_negative_integer(data_member(document, "duration_ms"))};
  }
  if (t == "thinking_raw_complete") return sse::ThinkingRawComplete{string_at(data_member(document, "thinking"))};
  if (t == "tool_start") return tool_event(document, sse::ToolKind::start);
  if (t == "tool_complete") return tool_event(document, sse::ToolKind::complete);
  if (t == "tool_error") return tool_event(document, sse::ToolKind::error);
  if (t == "turn_complete" || t == "agent_complete") return meta_event(document);
  if (t == "thread_title") return title_event(document);
  if (t == "action_request") {
    if (auto action = action_of(document)) return sse::ActionRequest{std::move(*action)};
  }
  return std::nullopt;
}

}  // namespace app::chat
