#include "base/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace base::base64 {
namespace {

constexpr std::string_view standard_digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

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

std::string encode_with(std::string_view bytes, std::string_view digits, bool padded) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(digits[(group >> 18) & 0x3F]);
    out.push_back(digits[(group >> 12) & 0x3F]);
    out.push_back(digits[(group >> 6) & 0x3F]);
    out.push_back(digits[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out.push_back(digits[(group >> 18) & 0x3F]);
  out.push_back(digits[(group >> 12) & 0x3F]);
  if (rest == 2) out.push_back(digits[(group >> 6) & 0x3F]);
  if (padded) out.append(3 - rest, '=');
  return out;
}

std::unexpected<std::string> refuse(std::string_view problem, std::size_t offset) {
  return std::unexpected(fmt::format("invalid base64: {} at offset {}", problem, offset));
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(bytes, standard_digits, true); }

std::string encode_url(std::string_view bytes, bool padded) {
  return encode_with(bytes, url_digits, padded);
}

std::expected<std::string, std::string> decode(std::string_view text, Alphabet alphabet,
                                               Padding padding) {
  const auto& values = alphabet == Alphabet::standard ? standard_values : url_values;

  std::size_t digits = text.size();
  while (digits > 0 && text[digits - 1] == '=') --digits;
  const std::size_t pad = text.size() - digits;
  const std::size_t rest = digits % 4;  // digits in the final, partial group

  for (std::size_t i = 0; i < digits; ++i) {
    if (values[static_cast<unsigned char>(text[i])] == not_a_digit) {
      return refuse(text[i] == '=' ? "padding before the end" : "character outside the alphabet", i);
    }
  }
  if (rest == 1) return refuse("impossible length", digits - 1);
  if (pad > 0 && padding == Padding::forbidden) return refuse("padding not allowed", digits);
  const std::size_t expected_pad = rest == 0 ? 0 : 4 - rest;
  if (pad > 0 && pad != expected_pad) return refuse("wrong amount of padding", digits);
  if (pad == 0 && expected_pad > 0 && padding == Padding::required) {
    return refuse("missing padding", digits);
  }

  std::string out;
  out.reserve(digits / 4 * 3 + 2);
  std::size_t i = 0;
  auto value = [&](std::size_t at) -> std::uint32_t {
    return values[static_cast<unsigned char>(text[at])];
  };
  for (; i + 4 <= digits; i += 4) {
    const std::uint32_t group = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    out.push_back(static_cast<char>(group >> 16));
    out.push_back(static_cast<char>((group >> 8) & 0xFF));
    out.push_back(static_cast<char>(group & 0xFF));
  }
  if (rest == 2) {
    if ((value(i + 1) & 0x0F) != 0) return refuse("non-zero spare bits", i + 1);
    out.push_back(static_cast<char>(value(i) << 2 | value(i + 1) >> 4));
  } else if (rest == 3) {
    if ((value(i + 2) & 0x03) != 0) return refuse("non-zero spare bits", i + 2);
    const std::uint32_t group = value(i) << 10 | value(i + 1) << 4 | value(i + 2) >> 2;
    out.push_back(static_cast<char>(group >> 8));
    out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::expected<std::string, std::string> decode(std::string_view text) {
  return decode(text, Alphabet::standard, Padding::required);
}

std::expected<std::string, std::string> decode_url(std::string_view text) {
  return decode(text, Alphabet::url, Padding::optional);
}

}  // namespace base::base64
