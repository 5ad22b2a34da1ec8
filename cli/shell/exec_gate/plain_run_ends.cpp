#include "cli/shell/exec_gate/plain_run_ends.h"

#include <cstring>

#include "cli/shell/exec_gate/sixteen_bytes.h"

namespace tool::shell {

namespace {

// may_end_plain_run, sixteen bytes at once.
std::uint32_t run_ends_of(SixteenBytes bytes) {
  const auto plain = in_range(bytes | 0x20, 'a', 26) | in_range(bytes, '+', ':' - '+' + 1);
  return mask_of(plain) ^ 0xffff;
}

}  // namespace

PlainRunEnds::PlainRunEnds(std::string_view text) : size_(text.size()), words_(text.size() / 64 + 1) {
  if (words_ <= few_.size()) {
    bits_ = few_.data();
  } else {
    many_.assign(words_, 0);
    bits_ = many_.data();
  }
  if (size_ < 16) {
    char padded[16] = {};
    if (size_ != 0) std::memcpy(padded, text.data(), size_);
    const SixteenBytes bytes = load_sixteen(padded);
    const std::uint32_t in_text = (1u << size_) - 1;
    mark(0, run_ends_of(bytes) & in_text);
    unusual_ = (~mask_of(printable_ascii(bytes)) & in_text) != 0;
    return;
  }
  // All ones where every block so far had a usual byte.
  SixteenSignedBytes all_usual = SixteenSignedBytes{} - 1;
  std::size_t at = 0;
  for (; at + 16 <= size_; at += 16) {
    const SixteenBytes bytes = load_sixteen(text.data() + at);
    mark(at, run_ends_of(bytes));
    all_usual &= printable_ascii(bytes);
  }
  // The last block ends with the text; the bytes it shares with the one before are
  // marked alike twice.
  if (at != size_) {
    const SixteenBytes bytes = load_sixteen(text.data() + size_ - 16);
    mark(size_ - 16, run_ends_of(bytes));
    all_usual &= printable_ascii(bytes);
  }
  unusual_ = mask_of(all_usual) != 0xffff;
}

}  // namespace tool::shell
