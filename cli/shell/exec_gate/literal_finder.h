// A literal text looked for in many texts (a deny rule in every line, what a pattern's
// matches begin with). A text of sixteen places for it or more is searched sixteen places
// at a time: only where the text holds the needle's first and last bytes at a place's
// ends is the rest compared. In a shorter one the skip table, made once, mostly steps over
// the text a needle's length at a time instead of stopping at each byte its first byte
// has.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/shell/exec_gate/sixteen_bytes.h"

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
    const std::size_t places = text.size() - size + 1;
    if (size >= 2 && places >= 16) return found_by_blocks(text, places);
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
  // `places`: where the needle may start, at least 16.
  bool found_by_blocks(std::string_view text, std::size_t places) const {
    const char* const bytes = text.data();
    const std::size_t last = needle_.size() - 1;
    const SixteenBytes firsts = SixteenBytes{} + static_cast<unsigned char>(needle_[0]);
    const SixteenBytes lasts = SixteenBytes{} + static_cast<unsigned char>(needle_[last]);
    const auto ends_alike = [=](std::size_t at) {
      return mask_of((load_sixteen(bytes + at) == firsts) & (load_sixteen(bytes + at + last) == lasts));
    };
    // By hand, not by a call: the compiler keeps the blocks above in registers only
    // across code that calls nothing.
    const auto holds_needle = [this, bytes, last](std::size_t at) {
      for (std::size_t k = 1; k < last; ++k) {
        if (bytes[at + k] != needle_[k]) return false;
      }
      return true;
    };
    return each_marked(places, ends_alike, holds_needle);
  }

  std::string needle_;
  std::array<std::uint8_t, 256> skip_{};
};

}  // namespace tool::shell
