// Reads the agent gateway's event stream into the reply text. Events are the usual
// server-sent ones (an "event:" name, "data:" lines, an empty line to dispatch); the
// data is a JSON object whose "type" says whether it carries a fragment of the reply
// or the whole of it. Fragments win: once one has been seen, whole-text events are
// ignored, so a reply is never doubled. "persistence_complete" ends the reply.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ask/sse_line_splitter.h"

namespace tool::ask {

struct SseReadError {
  enum class Kind {
    error_event,    // the gateway sent an "error" event: "gateway error event: <data>"
    line_too_long,  // "read SSE: …"
    write_failed,   // the stream writer refused a fragment
  };
  Kind kind;
  std::string message;
};

struct SseProgress {
  std::size_t lines = 0;  // lines handled by this push
  bool done = false;      // the reply is complete; nothing more is to be read
};

class SseReplyReader {
 public:
  // Receives each fragment as it is added to the reply (stream mode).
  using FragmentSink = std::function<std::expected<void, std::string>(std::string_view text)>;
  // Sees every line before it is handled (the debug dump).
  using LineTap = std::function<void(std::string_view line)>;

  explicit SseReplyReader(FragmentSink sink = {}, LineTap tap = {});

  std::expected<SseProgress, SseReadError> push(std::string_view bytes);
  // The end of the body: a last line without a line feed still counts; data lines that
  // no empty line closed are dropped.
  std::expected<void, SseReadError> finish();

  const std::string& reply() const { return reply_; }

 private:
  SseLineSplitter::Flow handle_line(std::string_view line);
  SseLineSplitter::Flow dispatch();
  SseLineSplitter::Flow emit(std::string_view text);

  SseLineSplitter splitter_;
  FragmentSink sink_;
  LineTap tap_;
  std::string reply_;
  std::string event_name_;
  std::vector<std::string> data_lines_;
  bool delta_seen_ = false;
  bool done_ = false;
  std::optional<SseReadError> failure_;
};

}  // namespace tool::ask
