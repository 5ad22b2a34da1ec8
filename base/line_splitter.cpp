/*
 * Decodes bytes into pending_ and hands out each complete line; the unfinished tail waits there
 * for the next push or for finish.
 */
#include "base/line_splitter.h"

namespace base {

void LineSplitter::push(std::string_view bytes, const std::function<void(std::string_view)>& on_line) {
  pending_ += decoder_.push(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(pending_.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    on_line(line);
  }
  // Erased only after the loop, because each line is a view into pending_; `ab\ncd` leaves `cd`.
  pending_.erase(0, start);
}

void LineSplitter::finish(const std::function<void(std::string_view)>& on_line) {
  pending_ += decoder_.finish();
  if (!pending_.empty()) on_line(pending_);
  pending_.clear();
}

}  // namespace base
