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
// Words that differ only in trailing NUL bytes share a key: the splitter refuses NUL.
constexpr std::uint64_t short_name_key(std::string_view word) {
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

// A fixed set of names of one to eight bytes.
template <std::size_t N>
class ShortNames {
 public:
  constexpr explicit ShortNames(const std::array<std::string_view, N>& names) {
    for (std::size_t k = 0; k < N; ++k) keys_[k] = short_name_key(names[k]);
    std::sort(keys_.begin(), keys_.end());
  }
  // Every name fits a key.
  constexpr bool valid() const { return keys_.front() != 0; }
  bool contains(std::string_view word) const {
    const std::uint64_t key = short_name_key(word);
    return key != 0 && std::binary_search(keys_.begin(), keys_.end(), key);
  }

 private:
  std::array<std::uint64_t, N> keys_{};
};

}  // namespace tool::shell
