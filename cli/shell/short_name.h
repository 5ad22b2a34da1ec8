// Short names as numbers, so a word is compared with a list of program names or
// keywords by a few integer comparisons rather than a string comparison per name.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tool::shell {

// The bytes of a word of one to eight bytes, first byte lowest; 0 for any other word.
// Words that differ only in trailing NUL bytes share a key: the splitter refuses NUL.
constexpr std::uint64_t short_name_key(std::string_view word) {
  if (word.empty() || word.size() > 8) return 0;
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < word.size(); ++k) {
    key |= std::uint64_t{static_cast<unsigned char>(word[k])} << (8 * k);
  }
  return key;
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
