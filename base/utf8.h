// UTF-8 helpers. "Characters" are Unicode scalar values. Invalid input is replaced
// by U+FFFD one maximal invalid subpart at a time (the usual substitution practice).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

bool is_valid(std::string_view bytes);

// Length in bytes of the longest prefix that is valid UTF-8.
std::size_t valid_prefix_length(std::string_view bytes);

// Length in bytes of a trailing sequence that is incomplete but could still become
// valid with more bytes (0 when the text ends on a boundary or on invalid bytes).
std::size_t incomplete_tail_length(std::string_view bytes);

// Every invalid sequence becomes U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Number of characters of valid UTF-8 text.
std::size_t count_chars(std::string_view text);

// The first `max_chars` characters of valid UTF-8 text (the whole text when shorter);
// never cuts inside a character.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);

inline constexpr char32_t replacement_character = U'\uFFFD';

enum class Step { character, invalid, truncated };

// One decoding step at the start of non-empty `bytes`. `length` is the character's
// size, or the size of the maximal invalid subpart (at least 1); `truncated` means
// the bytes end inside a sequence that more bytes could still complete.
struct Decoded {
  Step step;
  char32_t code_point;  // replacement_character unless step == character
  std::size_t length;
};
Decoded decode_next(std::string_view bytes);

// Appends the UTF-8 form of a scalar value; surrogates and values above U+10FFFF
// are appended as U+FFFD.
void append(std::string& out, char32_t code_point);

}  // namespace base::utf8
