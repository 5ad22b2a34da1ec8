// A literal text looked for in many texts (a deny rule in every line, what a pattern's
// matches begin with): its skip table is made once, so a search mostly steps over the
// text a needle's length at a time instead of stopping at each byte its first byte has.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tool::shell {

class LiteralFinder {
 public:
  explicit LiteralFinder(std::string needle) : needle_(std::move(needle)) {
    const std::size_t size = needle_.size();
    // A shift is never more than the needle's length, and a shorter one only costs a step.
    const auto longest = static_cast<std::uint8_t>(size < 255 ? size : 255);
    skip_.fill(longest);
    for (std::size_t at = size > 255 ? size - 255 : 0; at + 1 < size; ++at) {
      skip_[static_cast<unsigned char>(needle_[at])] = static_cast<std::uint8_t>(size - 1 - at);
    }
  }

  const std::string& needle() const { return needle_; }

  bool found_in(std::string_view text) const {
    const std::size_t size = needle_.size();
    if (size == 0) return true;
    if (size > text.size()) return false;
    const char first = needle_[0];
    const char last = needle_[size - 1];
    // By the window's last byte: one bound check a step. Its first byte is compared before
    // the call: a needle ending in a blank meets many windows that end alike.
    for (std::size_t last_at = size - 1; last_at < text.size();) {
      const char end = text[last_at];
      const char* window = text.data() + last_at - (size - 1);
      if (end == last && *window == first && std::memcmp(window, needle_.data(), size - 1) == 0) return true;
      last_at += skip_[static_cast<unsigned char>(end)];
    }
    return false;
  }

 private:
  std::string needle_;
  std::array<std::uint8_t, 256> skip_{};
};

}  // namespace tool::shell
