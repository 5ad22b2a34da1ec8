// What an exec answer keeps of a command's standard output, against the same answer
// worked out on the whole stream at once: the bytes choose a cap, a window, a line cap,
// the stream (byte 0x01 stands for a marker, so that wrapper's lines are common) and the
// pieces it arrives in. The folder, the output, its line count and whether it was cut
// must be the same, and what is held never more than the cap and twice the window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/handler/kept_output.h"

namespace {

using tool::handler::Capped;
using tool::handler::kCwdMarker;
using tool::handler::KeptOutput;

constexpr std::string_view kFallback = "/fallback";

Capped capped_whole(std::string_view text, std::size_t cap, std::int64_t line_cap) {
  Capped out;
  out.lines = static_cast<std::int64_t>(std::ranges::count(text, '\n')) + (!text.empty() && text.back() != '\n');
  std::string_view kept = text.substr(0, std::min(text.size(), cap));
  if (out.lines > line_cap) {
    std::size_t at = std::string_view::npos;
    for (std::int64_t line = 0, from = 0; line < line_cap; ++line) {
      at = kept.find('\n', static_cast<std::size_t>(from));
      if (at == std::string_view::npos) break;
      from = static_cast<std::int64_t>(at) + 1;
    }
    if (at != std::string_view::npos) kept = kept.substr(0, at);
    out.truncated = true;
  }
  if (text.size() > cap) out.truncated = true;
  out.text = std::string(kept);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t cap = 1 + data[0] % 64;
  const std::size_t window = 1 + data[1] % 64;
  const std::int64_t line_cap = 1 + data[2] % 8;
  const std::uint8_t piece_seed = data[3];
  std::string text;
  for (std::size_t i = 4; i < size; ++i) {
    if (data[i] == 0x01) {
      text += kCwdMarker;
    } else {
      text += static_cast<char>(data[i]);
    }
  }

  KeptOutput kept(static_cast<std::int64_t>(cap), window);
  for (std::size_t at = 0, step = 1 + piece_seed % 7; at < text.size(); at += step, step = step * 5 % 23 + 1) {
    kept.append(std::string_view(text).substr(at, step));
  }
  if (kept.kept_bytes() > cap + 2 * (window + 1)) __builtin_trap();

  // The answer worked out on the whole stream.
  const std::string_view whole = text;
  const std::size_t window_start = whole.size() > window ? whole.size() - window : 0;
  const std::string_view last = whole.substr(window_start);
  const auto close = last.rfind(kCwdMarker);
  const auto open = close == std::string_view::npos || close < kCwdMarker.size()
                        ? std::string_view::npos
                        : last.rfind(kCwdMarker, close - kCwdMarker.size());
  std::string dir(kFallback);
  std::string output = text;
  if (open != std::string_view::npos) {
    const auto named = last.substr(open + kCwdMarker.size(), close - open - kCwdMarker.size());
    if (!named.empty()) dir = std::string(named);
    auto end = close + kCwdMarker.size();
    if (end < last.size() && last[end] == '\n') ++end;
    output = std::string(whole.substr(0, window_start + open)) + std::string(whole.substr(window_start + end));
  }
  const Capped want = capped_whole(output, cap, line_cap);

  const auto split = std::move(kept).split_cwd(kFallback, line_cap);
  if (split.dir != dir || split.output.text != want.text || split.output.lines != want.lines ||
      split.output.truncated != want.truncated) {
    __builtin_trap();
  }
  return 0;
}
