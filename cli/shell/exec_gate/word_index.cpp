#include "cli/shell/exec_gate/word_index.h"

#include <algorithm>
#include <bit>

namespace tool::shell {

namespace {

constexpr std::size_t kFewestSlots = 8;

}  // namespace

std::size_t WordIndex::add(std::string_view word) {
  if (const std::size_t known = find(word); known != kNone) return known;
  const std::size_t number = count_++;
  const std::uint64_t key = short_name_key(word);
  if (key == 0) {
    long_words_.emplace(word, number);
    return number;
  }
  if (2 * (short_count_ + 1) > slots_.size()) grow();
  place({key, static_cast<std::uint32_t>(word.size()), static_cast<std::uint32_t>(number)});
  ++short_count_;
  return number;
}

std::size_t WordIndex::find_long(std::string_view word) const {
  const auto found = long_words_.find(word);
  return found == long_words_.end() ? kNone : found->second;
}

void WordIndex::place(const Slot& entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = slot_of(entry.key);
  while (slots_[at].size != 0) at = (at + 1) & mask;
  slots_[at] = entry;
}

void WordIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  const std::size_t count = std::max(kFewestSlots, 2 * old.size());
  slots_.assign(count, Slot{});
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(count));
  for (const Slot& slot : old) {
    if (slot.size != 0) place(slot);
  }
}

}  // namespace tool::shell
