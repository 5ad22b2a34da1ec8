// What the line reader needs to know of a text's bytes before it reads it, found in one
// pass sixteen bytes at a time: where a run of plain characters may end, a bit a byte, so
// that the end of a plain word is found without a step for each of its bytes; and
// whether some byte lies outside printable ASCII (a line's such bytes are looked at one
// by one).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tool::shell {

// The bytes the map marks: all but letters, digits and + , - . / : (what most words are
// made of). Every byte that ends a word or changes how it reads outside quotes is among
// them; the reader passes over the others (_ = @ and the like).
constexpr bool may_end_plain_run(unsigned char byte) {
  const auto lower = static_cast<unsigned char>(byte | 0x20);  // upper case folded onto lower
  return !((lower >= 'a' && lower <= 'z') || (byte >= '+' && byte <= ':'));
}

class PlainRunEnds {
 public:
  explicit PlainRunEnds(std::string_view text);
  PlainRunEnds(const PlainRunEnds&) = delete;
  PlainRunEnds& operator=(const PlainRunEnds&) = delete;

  // A byte below space (tab and line feed too), DEL or above ASCII.
  bool holds_unusual_byte() const { return unusual_; }

  // The first position from `from` (at most the text's size) on whose byte
  // may_end_plain_run marks; the text's size when there is none.
  std::size_t next(std::size_t from) const {
    std::size_t word = from / 64;
    // No bits stand past the text: at its end the loop below ends it.
    if (const std::uint64_t rest = bits_[word] >> (from % 64); rest != 0) {
      return from + static_cast<std::size_t>(std::countr_zero(rest));
    }
    while (++word < words_) {
      if (bits_[word] != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(bits_[word]));
    }
    return size_;
  }

 private:
  // The marks of the sixteen bytes from `at`.
  void mark(std::size_t at, std::uint32_t marks) {
    const std::size_t word = at / 64;
    const auto shift = static_cast<unsigned>(at % 64);
    bits_[word] |= std::uint64_t{marks} << shift;
    // Only the last block, moved back to end with the text, may reach into the next word.
    if (shift > 48) bits_[word + 1] |= std::uint64_t{marks} >> (64 - shift);
  }

  std::size_t size_;
  std::size_t words_;  // one more than the text's bytes fill, so that next() may start at its end
  bool unusual_ = false;
  // Most lines' bits fit in place.
  std::array<std::uint64_t, 4> few_{};
  std::vector<std::uint64_t> many_;
  std::uint64_t* bits_;
};

}  // namespace tool::shell
