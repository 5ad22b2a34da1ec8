// Cuts an event stream's bytes into lines as they arrive. Each byte is scanned once,
// whatever the size of the pieces, so a long line fed in small pieces costs what the
// same line fed whole costs. Lines are kept as bytes: a character split across two
// pieces is whole again in its line, since a line feed never occurs inside one.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tool::ask {

// A line with its line feed may take this much; a longer one ends the stream, so a
// peer cannot make the reader hold an unbounded line.
inline constexpr std::size_t kMaxSseLineBytes = std::size_t{1} << 20;

struct LineTooLong {
  std::size_t limit;
};

class SseLineSplitter {
 public:
  enum class Flow { Continue, Stop };
  // Called with each line, without its line feed and a carriage return before it.
  using LineHandler = std::function<Flow(std::string_view line)>;

  explicit SseLineSplitter(std::size_t max_line_bytes = kMaxSseLineBytes) : max_line_bytes_(max_line_bytes) {}

  // Hands every line the bytes complete to `on_line`, in order, until it answers Stop.
  // Answers how many lines were handed over, or the error once a line outgrows the limit.
  std::expected<std::size_t, LineTooLong> push(std::string_view bytes, const LineHandler& on_line);

  // The end of the stream: a last line without a line feed is handed over too.
  void finish(const LineHandler& on_line);

 private:
  std::size_t max_line_bytes_;
  std::string partial_;  // the bytes of a line whose line feed has not arrived
  bool stopped_ = false;
};

}  // namespace tool::ask
