// Short names as numbers, so a word is compared with a list of program names or
// keywords by a few integer comparisons rather than a string comparison per name.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tool::shell {

// The bytes of a word of one to eight bytes, first byte lowest; 0 for any other word.
// Words that differ only in trailing NUL bytes share a key: the line reader refuses NUL.
// Always inline: its few loads and shifts cost less than a call, and every word the gate
// looks up asks.
[[gnu::always_inline]] constexpr std::uint64_t short_name_key(std::string_view word) {
  const std::size_t size = word.size();
  if (size == 0 || size > 8) return 0;
  if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
    std::uint64_t key = 0;
    for (std::size_t at = 0; at < size; ++at) key |= std::uint64_t{static_cast<unsigned char>(word[at])} << (8 * at);
    return key;
  }
  // Two loads: the bytes both cover land on the same bits.
  if (size >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, word.data(), 4);
    std::memcpy(&high, word.data() + size - 4, 4);
    return low | (std::uint64_t{high} << (8 * (size - 4)));
  }
  const auto byte = [word](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(word[at])} << (8 * at); };
  return byte(0) | byte(size / 2) | byte(size - 1);
}

// A fixed set of names of one to eight bytes, each found with one multiplication: a
// multiplier that sends every name's key to a slot of its own is sought at compile time;
// 2^kBits slots hold a quarter as many names.
template <std::size_t N, unsigned kBits = 7>
class ShortNames {
  static_assert(N <= (std::size_t{1} << kBits) / 4, "too many names for the slots");

 public:
  static constexpr std::size_t kNone = N;

  constexpr explicit ShortNames(const std::array<std::string_view, N>& names) {
    for (std::uint64_t candidate = 0x9E3779B97F4A7C15ULL;; candidate += 0x632BE59BD9B4E019ULL) {
      if (place(names, candidate | 1)) return;
    }
  }
  // Every name fits a key.
  constexpr bool valid() const { return valid_; }
  // The index of `word` in the names given, or kNone.
  constexpr std::size_t find(std::string_view word) const { return find_key(short_name_key(word)); }
  constexpr bool contains(std::string_view word) const { return find(word) != kNone; }
  // The same by the word's short_name_key, for a word looked up in several sets.
  constexpr std::size_t find_key(std::uint64_t key) const {
    const Slot& slot = slots_[slot_of(key, multiplier_)];
    return key != 0 && slot.key == key ? slot.index : kNone;
  }
  constexpr bool contains_key(std::uint64_t key) const { return find_key(key) != kNone; }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::size_t index = kNone;
  };

  static constexpr std::size_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (64 - kBits));
  }

  constexpr bool place(const std::array<std::string_view, N>& names, std::uint64_t multiplier) {
    slots_ = {};
    valid_ = true;
    for (std::size_t k = 0; k < N; ++k) {
      const std::uint64_t key = short_name_key(names[k]);
      valid_ = valid_ && key != 0;
      Slot& slot = slots_[slot_of(key, multiplier)];
      if (slot.index != kNone) return false;
      slot = {key, k};
    }
    multiplier_ = multiplier;
    return true;
  }

  std::array<Slot, std::size_t{1} << kBits> slots_{};
  std::uint64_t multiplier_ = 0;
  bool valid_ = false;
};

}  // namespace tool::shell
