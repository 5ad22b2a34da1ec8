#include "cli/handler/kept_output.h"

#include <algorithm>

#include "base/trim.h"

namespace tool::handler {

namespace {

// Held before the window too: the byte before a wrapper's line at its very start, which
// says whether the output's last line ended.
constexpr std::size_t kBeforeWindow = 1;

}  // namespace

KeptOutput::KeptOutput(std::int64_t byte_cap, std::size_t window)
    : cap_(static_cast<std::size_t>(std::clamp<std::int64_t>(byte_cap, 1, kMaxKeptOutput))),
      window_(std::max<std::size_t>(window, 1)) {}

void KeptOutput::append(std::string_view piece) {
  size_ += piece.size();
  newlines_ += static_cast<std::uint64_t>(std::ranges::count(piece, '\n'));
  if (head_.size() < cap_) head_.append(piece.substr(0, std::min(piece.size(), cap_ - head_.size())));
  const std::size_t hold = window_ + kBeforeWindow;
  if (piece.size() >= hold) {
    last_.assign(piece.substr(piece.size() - hold));
    return;
  }
  last_.append(piece);
  // Trimmed only once it holds twice what it must, so each byte is moved about once.
  if (last_.size() > 2 * hold) last_.erase(0, last_.size() - hold);
}

std::optional<char> KeptOutput::byte_at(std::uint64_t at) const {
  if (at < head_.size()) return head_[at];
  const std::uint64_t last_start = size_ - last_.size();
  if (at >= last_start && at < size_) return last_[at - last_start];
  return std::nullopt;
}

Capped KeptOutput::capped(std::int64_t line_cap) const {
  Capped out;
  const bool open_last_line = size_ > 0 && byte_at(size_ - 1) != '\n';
  out.lines = static_cast<std::int64_t>(newlines_) + (open_last_line ? 1 : 0);
  std::string_view kept = head_;
  if (out.lines > line_cap) {
    // Up to the line feed that ends the last line kept; when that lies past the byte
    // cap, the cap cuts first.
    std::size_t at = std::string_view::npos;
    std::size_t from = 0;
    for (std::int64_t line = 0; line < line_cap; ++line) {
      at = kept.find('\n', from);
      if (at == std::string_view::npos) break;
      from = at + 1;
    }
    if (at != std::string_view::npos) kept = kept.substr(0, at);
    out.truncated = true;
  }
  if (size_ > cap_) out.truncated = true;
  out.text = std::string(kept);
  return out;
}

void KeptOutput::cut(std::uint64_t from, std::uint64_t to) {
  const std::uint64_t last_start = size_ - last_.size();
  const auto held = std::string_view(last_);
  newlines_ -= static_cast<std::uint64_t>(std::ranges::count(held.substr(from - last_start, to - from), '\n'));
  if (from < head_.size()) {
    head_.resize(from);
    const auto after = held.substr(to - last_start);
    head_.append(after.substr(0, std::min(after.size(), cap_ - head_.size())));
  }
  last_.erase(from - last_start, to - from);
  size_ -= to - from;
}

SplitOutput KeptOutput::split_cwd(std::string_view fallback, std::int64_t line_cap) && {
  const std::uint64_t window_start = size_ > window_ ? size_ - window_ : 0;
  const auto window = std::string_view(last_).substr(last_.size() - (size_ - window_start));
  const auto close = window.rfind(kCwdMarker);
  const auto open = close == std::string_view::npos || close < kCwdMarker.size()
                        ? std::string_view::npos
                        : window.rfind(kCwdMarker, close - kCwdMarker.size());
  if (open == std::string_view::npos) return {std::string(fallback), capped(line_cap)};
  std::string dir(window.substr(open + kCwdMarker.size(), close - open - kCwdMarker.size()));
  auto end = close + kCwdMarker.size();
  if (end < window.size() && window[end] == '\n') ++end;
  // What the command wrote after the line (an exit trap's words) is its output too.
  cut(window_start + open, window_start + end);
  return {dir.empty() ? std::string(fallback) : std::move(dir), capped(line_cap)};
}

}  // namespace tool::handler
