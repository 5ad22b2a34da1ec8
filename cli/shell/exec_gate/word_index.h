// Words given at run time (the first words of the literal allow rules), numbered in the
// order they were added and looked up with every command of every line. A word of one
// to eight bytes is found by its short_name_key in an open-addressed table: a
// multiplication and mostly one comparison, where hashing and comparing its text would
// cost several times that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/shell/exec_gate/short_name.h"

namespace tool::shell {

class WordIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The number of `word`, added as the next one (0, 1, …) when it is new.
  std::size_t add(std::string_view word);
  // The number of `word`, or kNone.
  std::size_t find(std::string_view word) const {
    const std::uint64_t key = short_name_key(word);
    if (key == 0) return find_long(word);
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.key == key && slot.size == word.size()) return slot.number;
      if (slot.size == 0) return kNone;
    }
  }

 private:
  // A key with the word's length names one word: the key alone holds the word's bytes
  // and cannot tell trailing NUL bytes apart.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t size = 0;  // 0: the slot is free
    std::uint32_t number = 0;
  };
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  std::size_t find_long(std::string_view word) const;
  void place(const Slot& entry);
  void grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  unsigned shift_ = 64;      // the slot is the product's top bits
  std::size_t short_count_ = 0;
  std::size_t count_ = 0;
  // Words longer than a key holds, and the empty word. Short: a hash of a few
  // operations a byte beats a general-purpose one.
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const {
      std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
      for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
      return static_cast<std::size_t>(hash);
    }
  };
  std::unordered_map<std::string, std::size_t, WordHash, std::equal_to<>> long_words_;
};

}  // namespace tool::shell
