// Texts looked at sixteen bytes at a time, by the vector compares the compiler's vector
// extension makes (SSE2 on x86-64, NEON on arm64): the gate scans every line it is sent
// for a few bytes, and a step a byte costs several times a step a block.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tool::shell {

using SixteenBytes = unsigned char __attribute__((vector_size(16)));
using SixteenSignedBytes = signed char __attribute__((vector_size(16)));

inline SixteenBytes load_sixteen(const char* at) {
  SixteenBytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// All ones where a byte lies in [from, from + count), by an addition and a signed
// compare: moved to start at -128, the range stays whole.
inline SixteenSignedBytes in_range(SixteenBytes bytes, unsigned char from, unsigned char count) {
  const auto moved = reinterpret_cast<SixteenSignedBytes>(bytes + static_cast<unsigned char>(0x80 - from));
  return moved < static_cast<signed char>(count - 0x80);
}

// All ones where a byte is printable ASCII: space to ~.
inline SixteenSignedBytes printable_ascii(SixteenBytes bytes) { return in_range(bytes, ' ', '~' - ' ' + 1); }

// Bit k set where byte k of `compared` (each byte all ones or zero, as a compare makes
// it) is set.
template <typename Compared>
inline std::uint32_t mask_of(Compared compared) {
  static_assert(sizeof(Compared) == 16);
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(compared)));
#else
  // Each half's high bits gathered into its top byte by one multiplication: the shifted
  // copies never overlap, so no carry disturbs them.
  std::uint64_t halves[2];
  std::memcpy(halves, &compared, sizeof halves);
  const auto gather = [](std::uint64_t half) {
    return static_cast<std::uint32_t>(((half & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56);
  };
  return gather(halves[0]) | (gather(halves[1]) << 8);
#endif
}

// Calls visit(position) for each position below `count` that block_mask marks, in
// order, until a visit returns true, and then returns true. block_mask(at) gives the
// marks of the positions at…at+15 as bits 0…15; `count` is at least 16.
template <typename BlockMask, typename Visit>
inline bool each_marked(std::size_t count, BlockMask block_mask, Visit visit) {
  const auto visit_marks = [&visit](std::size_t from, std::uint32_t marks) {
    for (; marks != 0; marks &= marks - 1) {
      if (visit(from + static_cast<std::size_t>(std::countr_zero(marks)))) return true;
    }
    return false;
  };
  std::size_t at = 0;
  for (; at + 16 <= count; at += 16) {
    if (visit_marks(at, block_mask(at))) return true;
  }
  if (at == count) return false;
  // The last block ends at `count`: the positions it shares with the one before are left
  // out of its marks.
  const std::size_t from = count - 16;
  const auto seen = static_cast<unsigned>(at - from);
  return visit_marks(from, block_mask(from) >> seen << seen);
}

}  // namespace tool::shell
