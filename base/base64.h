// Base64 in the standard and the URL-safe alphabet. Decoding is strict: exactly one
// text decodes to given bytes, so a value cannot be smuggled past a comparison by
// spelling it differently (stray characters, extra padding, non-zero spare bits).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base::base64 {

enum class Alphabet { standard, url };  // "+/" or "-_" for values 62 and 63
enum class Padding { required, forbidden, optional };

// Standard alphabet, padded with '='.
std::string encode(std::string_view bytes);
// The same text appended to `out`, so a caller sending many chunks can keep one buffer.
void encode_append(std::string_view bytes, std::string& out);
// URL-safe alphabet; unpadded unless asked.
std::string encode_url(std::string_view bytes, bool padded = false);

// Refuses characters outside the alphabet (whitespace included), padding that is
// misplaced, partial or not allowed, a length no encoding can have, and spare bits
// that are not zero. The error names the problem and its offset.
std::expected<std::string, std::string> decode(std::string_view text, Alphabet alphabet,
                                               Padding padding);

// Standard alphabet with its padding required.
std::expected<std::string, std::string> decode(std::string_view text);
// The same into `out`, whose contents it replaces (and reuses the room of); `out` is
// unspecified after a failure.
std::expected<void, std::string> decode_into(std::string_view text, std::string& out);
// URL-safe alphabet, padding optional (token segments arrive either way).
std::expected<std::string, std::string> decode_url(std::string_view text);

}  // namespace base::base64
