/*
 * Turns bytes into base64 text and back, with both alphabets served by one encoder and one
 * decoder. encode_with takes the digit string and appends to the caller's buffer; decode_to uses a
 * 256-entry table built at compile time from the same digit string, so the two directions cannot
 * disagree. The public functions only choose alphabet, padding and buffer, and nothing is kept
 * between calls.
 */
#include "base/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace base::base64 {
namespace {

constexpr std::string_view standard_digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Digit values end at 63, so the top two bits of a byte tell this marker from each of them.
constexpr std::uint8_t not_a_digit = 0xFF;

constexpr std::array<std::uint8_t, 256> values_of(std::string_view digits) {
  std::array<std::uint8_t, 256> values{};
  values.fill(not_a_digit);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    values[static_cast<unsigned char>(digits[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

constexpr auto standard_values = values_of(standard_digits);
constexpr auto url_values = values_of(url_digits);

// Writes through a pointer into room made up front: chunk frames of a megabyte go
// through here, and a push_back per digit costs more than the encoding itself.
void encode_with(std::string_view bytes, std::string_view digits, bool padded, std::string& out) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() - whole * 3;
  // Three bytes make four digits, and a rest of one or two bytes makes two or three, filled up to
  // four when padded: 4 bytes give 4 + 4 = 8 characters padded, 4 + 2 = 6 unpadded.
  const std::size_t tail = rest == 0 ? 0 : (padded ? 4 : rest + 1);
  const std::size_t start = out.size();
  // Growing `out` may move its storage, so `bytes` must not be a view of it.
  out.resize(start + whole * 4 + tail);
  char* to = out.data() + start;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t group = 0; group < whole; ++group, from += 3, to += 4) {
    // "Man" is 0x4D616E, whose six-bit parts 19, 22, 5 and 46 are written as TWFu.
    const std::uint32_t bits = std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
    to[0] = digits[(bits >> 18) & 0x3F];
    to[1] = digits[(bits >> 12) & 0x3F];
    to[2] = digits[(bits >> 6) & 0x3F];
    to[3] = digits[bits & 0x3F];
  }
  if (rest == 0) return;
  // The absent bytes count as zero bits: "M" alone gives 19 and 16, written TQ, and then 3 - 1 = 2
  // padding signs.
  std::uint32_t bits = std::uint32_t{from[0]} << 16;
  if (rest == 2) bits |= std::uint32_t{from[1]} << 8;
  *to++ = digits[(bits >> 18) & 0x3F];
  *to++ = digits[(bits >> 12) & 0x3F];
  if (rest == 2) *to++ = digits[(bits >> 6) & 0x3F];
  if (padded) std::fill_n(to, 3 - rest, '=');
}

std::unexpected<std::string> refuse(std::string_view problem, std::size_t offset) {
  return std::unexpected(fmt::format("invalid base64: {} at offset {}", problem, offset));
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  encode_with(bytes, standard_digits, true, out);
  return out;
}

void encode_append(std::string_view bytes, std::string& out) { encode_with(bytes, standard_digits, true, out); }

std::string encode_url(std::string_view bytes, bool padded) {
  std::string out;
  encode_with(bytes, url_digits, padded, out);
  return out;
}

namespace {

// Strict decoding into `out`. The whole groups are decoded first while noting whether
// any digit was bad; only then is the text examined for the first problem, so the
// error names the same place whatever the decoding order.
std::expected<void, std::string> decode_to(std::string_view text, Alphabet alphabet, Padding padding,
                                           std::string& out) {
  const auto& values = alphabet == Alphabet::standard ? standard_values : url_values;

  std::size_t digits = text.size();
  while (digits > 0 && text[digits - 1] == '=') --digits;
  const std::size_t pad = text.size() - digits;
  const std::size_t rest = digits % 4;  // digits in the final, partial group
  const std::size_t whole = digits / 4;

  out.resize(whole * 3);
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  char* to = out.data();
  std::uint32_t seen = 0;  // not_a_digit sets bits no digit has
  for (std::size_t group = 0; group < whole; ++group, from += 4, to += 3) {
    const std::uint32_t a = values[from[0]], b = values[from[1]], c = values[from[2]], d = values[from[3]];
    seen |= a | b | c | d;
    const std::uint32_t bits = a << 18 | b << 12 | c << 6 | d;
    to[0] = static_cast<char>(bits >> 16);
    to[1] = static_cast<char>((bits >> 8) & 0xFF);
    to[2] = static_cast<char>(bits & 0xFF);
  }
  for (std::size_t i = whole * 4; i < digits; ++i) seen |= values[static_cast<unsigned char>(text[i])];
  if ((seen & 0xC0) != 0) {
    // The first bad position is looked for only now. A '=' found here has something else after it,
    // as the trailing ones were cut off above: TW=u is refused at offset 2.
    for (std::size_t i = 0; i < digits; ++i) {
      if (values[static_cast<unsigned char>(text[i])] == not_a_digit) {
        return refuse(text[i] == '=' ? "padding before the end" : "character outside the alphabet", i);
      }
    }
  }
  // One digit left over carries six bits, too few for a byte.
  if (rest == 1) return refuse("impossible length", digits - 1);
  if (pad > 0 && padding == Padding::forbidden) return refuse("padding not allowed", digits);
  // Two digits over need two '=', three need one, a whole group none. TQ= fails here even where
  // padding is optional: it may be left out, not cut short.
  const std::size_t expected_pad = rest == 0 ? 0 : 4 - rest;
  if (pad > 0 && pad != expected_pad) return refuse("wrong amount of padding", digits);
  if (pad == 0 && expected_pad > 0 && padding == Padding::required) {
    return refuse("missing padding", digits);
  }

  const std::size_t i = whole * 4;
  auto value = [&](std::size_t at) -> std::uint32_t { return values[static_cast<unsigned char>(text[at])]; };
  if (rest == 2) {
    // Two digits hold 12 bits, of which the low 4 are unused. TQ gives 19 << 2 | 16 >> 4 = 77,
    // "M"; TR would give the same byte, and is refused because 17 & 0x0F is 1.
    if ((value(i + 1) & 0x0F) != 0) return refuse("non-zero spare bits", i + 1);
    out.push_back(static_cast<char>(value(i) << 2 | value(i + 1) >> 4));
  } else if (rest == 3) {
    // Three digits hold 18 bits for two bytes, leaving 2 spare: TWE gives 0x4D61, "Ma".
    if ((value(i + 2) & 0x03) != 0) return refuse("non-zero spare bits", i + 2);
    const std::uint32_t group = value(i) << 10 | value(i + 1) << 4 | value(i + 2) >> 2;
    out.push_back(static_cast<char>(group >> 8));
    out.push_back(static_cast<char>(group & 0xFF));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> decode(std::string_view text, Alphabet alphabet,
                                               Padding padding) {
  std::string out;
  if (auto decoded = decode_to(text, alphabet, padding, out); !decoded) return std::unexpected(decoded.error());
  return out;
}

std::expected<std::string, std::string> decode(std::string_view text) {
  return decode(text, Alphabet::standard, Padding::required);
}

std::expected<void, std::string> decode_into(std::string_view text, std::string& out) {
  return decode_to(text, Alphabet::standard, Padding::required, out);
}

std::expected<std::string, std::string> decode_url(std::string_view text) {
  return decode(text, Alphabet::url, Padding::optional);
}

}  // namespace base::base64
