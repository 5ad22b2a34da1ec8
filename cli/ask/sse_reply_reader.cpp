/*
 * Feeds bytes through the line splitter, gathers an event's name and data lines, and acts on the
 * event when an empty line arrives. These steps run inside the splitter's callback and can answer
 * it with no more than a Flow, so dispatch() and emit() store an error in `failure_` and stop;
 * push() and finish() then return it. Text is added to `reply_` whether or not a sink is set.
 * finish() serves a body that ends before push() has reported `done`.
 */
#include "cli/ask/sse_reply_reader.h"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_record.h"
#include "base/trim.h"
#include "base/utf8.h"

namespace tool::ask {

namespace {

using Flow = SseLineSplitter::Flow;

struct EventData {
  std::optional<std::string> text;
};
constexpr auto json_record(base::json::For<EventData>) {
  return base::json::record<EventData>("eventData", base::json::field<&EventData::text>("text"));
}

struct StreamEvent {
  std::optional<std::string> type;
  std::optional<std::string> text;
  std::optional<EventData> data;
};
constexpr auto json_record(base::json::For<StreamEvent>) {
  using base::json::field;
  return base::json::record<StreamEvent>("streamEvent", field<&StreamEvent::type>("type"),
                                         field<&StreamEvent::text>("text"), field<&StreamEvent::data>("data"));
}

// Outside input: no deeper nesting than the shape needs, plus room for ignored extras.
constexpr base::json::ReadOptions kEventReadOptions{.keys = base::json::Keys::server, .max_depth = 32};

std::string_view value_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

std::string_view data_text(const StreamEvent& event) {
  return event.data ? value_or_empty(event.data->text) : std::string_view();
}

std::string_view first_non_empty(std::string_view preferred, std::string_view fallback) {
  return preferred.empty() ? fallback : preferred;
}

bool is_fragment_type(std::string_view type) {
  return type == "text_delta" || type == "content_block_delta" || type == "assistant_text_delta";
}

}  // namespace

SseReplyReader::SseReplyReader(FragmentSink sink, LineTap tap) : sink_(std::move(sink)), tap_(std::move(tap)) {}

std::expected<SseProgress, SseReadError> SseReplyReader::push(std::string_view bytes) {
  if (done_) return SseProgress{.lines = 0, .done = true};
  auto handed = splitter_.push(bytes, [this](std::string_view line) { return handle_line(line); });
  if (!handed) {
    return std::unexpected(SseReadError{SseReadError::Kind::line_too_long,
                                        fmt::format("read SSE: line longer than {} bytes", handed.error().limit)});
  }
  // A stored failure has also stopped the splitter, so a further push hands over no lines and
  // reports the same failure again.
  if (failure_) return std::unexpected(*failure_);
  return SseProgress{.lines = *handed, .done = done_};
}

std::expected<void, SseReadError> SseReplyReader::finish() {
  if (done_) return {};
  splitter_.finish([this](std::string_view line) { return handle_line(line); });
  if (failure_) return std::unexpected(*failure_);
  // The end of the body completes the reply even when no "persistence_complete" came.
  done_ = true;
  return {};
}

Flow SseReplyReader::handle_line(std::string_view line) {
  if (tap_) tap_(line);
  if (line.empty()) return dispatch();
  if (line.starts_with(':')) return Flow::Continue;
  if (line.starts_with("event:")) {
    event_name_ = base::trim(line.substr(6));
  } else if (line.starts_with("data:")) {
    data_lines_.emplace_back(base::trim(line.substr(5)));
  }
  return Flow::Continue;
}

Flow SseReplyReader::dispatch() {
  // Taken and cleared before the check for data, so an event with a name but no data does not pass
  // its name on to the next one.
  const std::string name = std::exchange(event_name_, {});
  if (data_lines_.empty()) return Flow::Continue;
  // The lines "data: {" and "data: }" join into one JSON text, "{\n}".
  std::string data = fmt::format("{}", fmt::join(data_lines_, "\n"));
  data_lines_.clear();

  if (name == "error") {
    failure_ = SseReadError{SseReadError::Kind::error_event, fmt::format("gateway error event: {}", data)};
    return Flow::Stop;
  }
  // A stray invalid byte costs one character, not the whole fragment.
  if (!base::utf8::is_valid(data)) data = base::utf8::decode_lossy(data);
  const auto event = base::json::read_text<StreamEvent>(data, kEventReadOptions);
  // Data that cannot be read as a StreamEvent is skipped and the stream goes on; it does not fail
  // the reply.
  if (!event) return Flow::Continue;

  const std::string_view type = value_or_empty(event->type);
  const std::string_view top = value_or_empty(event->text);
  const std::string_view nested = data_text(*event);
  if (is_fragment_type(type)) {
    // Set even when the fragment's text is empty, so from the first fragment event on, whole-text
    // events no longer count.
    delta_seen_ = true;
    return emit(first_non_empty(nested, top));
  }
  if (type == "text_complete") return delta_seen_ ? Flow::Continue : emit(first_non_empty(nested, top));
  // The preference is reversed for this type: the top-level text wins over the nested one.
  if (type == "assistant_text") return delta_seen_ ? Flow::Continue : emit(first_non_empty(top, nested));
  if (type == "persistence_complete") {
    done_ = true;
    return Flow::Stop;
  }
  return Flow::Continue;
}

Flow SseReplyReader::emit(std::string_view text) {
  if (text.empty()) return Flow::Continue;
  // Appended before the sink runs, so a fragment the sink refuses is still part of reply().
  reply_.append(text);
  if (!sink_) return Flow::Continue;
  if (auto written = sink_(text); !written) {
    failure_ = SseReadError{SseReadError::Kind::write_failed, written.error()};
    return Flow::Stop;
  }
  return Flow::Continue;
}

}  // namespace tool::ask
