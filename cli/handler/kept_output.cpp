#include "cli/handler/kept_output.h"

#include <algorithm>

#include "base/trim.h"

namespace tool::handler {

namespace {

// Held before the window too: the line feed before a marker at its very start, and the
// byte before that line feed, which says whether the output's last line ended.
constexpr std::size_t kBeforeWindow = 2;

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

Capped KeptOutput::capped_to(std::uint64_t end, std::int64_t line_cap) const {
  const std::uint64_t last_start = size_ - last_.size();
  const auto after_end = std::string_view(last_).substr(end - last_start);
  const std::uint64_t newlines = newlines_ - static_cast<std::uint64_t>(std::ranges::count(after_end, '\n'));
  Capped out;
  const bool open_last_line = end > 0 && byte_at(end - 1) != '\n';
  out.lines = static_cast<std::int64_t>(newlines) + (open_last_line ? 1 : 0);
  std::string_view kept = std::string_view(head_).substr(0, std::min<std::uint64_t>(end, head_.size()));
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
  if (end > cap_) out.truncated = true;
  out.text = std::string(kept);
  return out;
}

Capped KeptOutput::capped(std::int64_t line_cap) const { return capped_to(size_, line_cap); }

SplitOutput KeptOutput::split_cwd(std::string_view fallback, std::int64_t line_cap) const {
  const std::uint64_t window_start = size_ > window_ ? size_ - window_ : 0;
  const auto window = std::string_view(last_).substr(last_.size() - (size_ - window_start));
  const auto at = window.rfind(kCwdMarker);
  if (at == std::string_view::npos) return {std::string(fallback), capped(line_cap)};
  std::string dir(base::trim(window.substr(at + kCwdMarker.size())));
  std::uint64_t end = window_start + at;
  if (end > 0 && byte_at(end - 1) == '\n') --end;  // the wrapper's own line feed
  return {dir.empty() ? std::string(fallback) : std::move(dir), capped_to(end, line_cap)};
}

}  // namespace tool::handler
