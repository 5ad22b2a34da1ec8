/*
 * Searches just the newly arrived bytes for line feeds and keeps an unfinished line in `partial_`
 * until a later push() or finish() hands it over. Once the handler answers Stop, or finish() has
 * handed over a last line, later bytes are ignored.
 */
#include "cli/ask/sse_line_splitter.h"

#include <cstring>

namespace tool::ask {

namespace {

std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::expected<std::size_t, LineTooLong> SseLineSplitter::push(std::string_view bytes, const LineHandler& on_line) {
  std::size_t handed = 0;
  while (!stopped_ && !bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      // The line feed counts toward the limit, so a partial line must stay below it.
      if (partial_.size() + bytes.size() >= max_line_bytes_) return std::unexpected(LineTooLong{max_line_bytes_});
      partial_.append(bytes);
      return handed;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    // With a limit of 10 and 4 bytes held, 5 more and the line feed fit (4 + 5 + 1 = 10); 6 more
    // are refused.
    if (partial_.size() + length + 1 > max_line_bytes_) return std::unexpected(LineTooLong{max_line_bytes_});
    Flow flow = Flow::Continue;
    // The view points into the caller's bytes or into `partial_`, so a handler that keeps a line
    // must copy it.
    if (partial_.empty()) {
      flow = on_line(without_carriage_return(bytes.substr(0, length)));
    } else {
      partial_.append(bytes.substr(0, length));
      flow = on_line(without_carriage_return(partial_));
      partial_.clear();
    }
    ++handed;
    if (flow == Flow::Stop) stopped_ = true;
    bytes.remove_prefix(length + 1);
  }
  return handed;
}

void SseLineSplitter::finish(const LineHandler& on_line) {
  if (stopped_ || partial_.empty()) return;
  on_line(without_carriage_return(partial_));
  partial_.clear();
  stopped_ = true;
}

}  // namespace tool::ask
