/*
 * Renders text and durations in Go's notation. Quoting decodes the input one step at a time and
 * either copies the character, escapes it, or writes undecodable bytes as hex. Durations are
 * computed in unsigned integers throughout, with the fraction digits split off first and the
 * larger units taken from what remains.
 */
#include "base/go_format.h"

#include <algorithm>
#include <iterator>
#include <cstdint>

#include "base/utf8.h"

#include <fmt/format.h>

namespace base::go {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Characters outside ASCII that are not printable: spaces other than U+0020, line and
// paragraph separators, format characters, private use, noncharacters and the large
// unassigned stretches of the upper planes. Sorted, not overlapping. Scattered
// unassigned code points inside assigned blocks are not listed: too costly to track.
constexpr Range non_printable[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},
    {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF}, {0x323B0, 0xE00FF}, {0xE01F0, 0x10FFFF},
};

// Finds the first range that starts beyond c; the one before it is then the only range that can
// hold c, which is true only while the table stays sorted. U+00AD lands on {0x00AD, 0x00AD} and is
// refused, while U+00E9 lands on the same range, lies past its end and is printable.
bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7F;
  const auto* after = std::upper_bound(std::begin(non_printable), std::end(non_printable), c,
                                       [](char32_t value, const Range& r) { return value < r.first; });
  return after == std::begin(non_printable) || c > std::prev(after)->last;
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  const auto value = static_cast<std::uint32_t>(c);
  if (c < 0x20 || c == 0x7F) {
    out += fmt::format("\\x{:02x}", value);
  } else if (c < 0x10000) {
    out += fmt::format("\\u{:04x}", value);
  } else {
    out += fmt::format("\\U{:08x}", value);
  }
}

// Writes the fraction digits of the last `precision` decimal places of `value`
// (trailing zeros and a bare point dropped) and returns what is left above them.
std::uint64_t take_fraction(std::string& out, std::uint64_t value, int precision) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < precision; ++i) {
    const auto digit = static_cast<char>('0' + value % 10);
    significant = significant || digit != '0';
    // Digits come lowest first, so zeros are skipped until the first other digit and kept after
    // it. With precision 3, 1500 gives ".5" and 1050 gives ".05"; both return 1.
    if (significant) digits.insert(digits.begin(), digit);
    value /= 10;
  }
  if (!digits.empty()) out += "." + digits;
  return value;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const utf8::Decoded next = utf8::decode_next(text);
    if (next.step != utf8::Step::character) {
      for (std::size_t i = 0; i < next.length; ++i) {
        // Without the cast to unsigned char, a byte such as 0xFF could be formatted as a negative
        // number.
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      }
    } else if (next.code_point == '"' || next.code_point == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(next.code_point));
    } else if (is_printable(next.code_point)) {
      out.append(text.substr(0, next.length));
    } else {
      append_escaped(out, next.code_point);
    }
    // The loop ends only if next.length is at least 1 for text that is not empty.
    text.remove_prefix(next.length);
  }
  out.push_back('"');
  return out;
}

std::string duration(std::chrono::nanoseconds value) {
  const std::int64_t count = value.count();
  if (count == 0) return "0s";
  // Negating through unsigned keeps the most negative value exact.
  std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string out = count < 0 ? "-" : "";

  // Below one second a single unit is used, with whatever lies under it as a fraction: 1,500 ns
  // becomes "1.5µs".
  if (magnitude < 1'000'000'000) {
    std::string number;
    std::string_view unit;
    if (magnitude < 1'000) {
      number = std::to_string(magnitude);
      unit = "ns";
    } else if (magnitude < 1'000'000) {
      std::string fraction;
      number = std::to_string(take_fraction(fraction, magnitude, 3)) + fraction;
      unit = "\u00B5s";
    } else {
      std::string fraction;
      number = std::to_string(take_fraction(fraction, magnitude, 6)) + fraction;
      unit = "ms";
    }
    return out + number + std::string(unit);
  }

  std::string seconds_fraction;
  std::uint64_t whole_seconds = take_fraction(seconds_fraction, magnitude, 9);
  const std::uint64_t seconds = whole_seconds % 60;
  const std::uint64_t whole_minutes = whole_seconds / 60;
  // Minutes are written whenever an hour or a minute is present, even as zero, so 3600 s reads
  // "1h0m0s". For 3723.5 s, whole_seconds is 3723, leaving 3 seconds and 62 minutes, hence
  // "1h2m3.5s".
  if (whole_minutes > 0) {
    const std::uint64_t hours = whole_minutes / 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    out += std::to_string(whole_minutes % 60) + "m";
  }
  return out + std::to_string(seconds) + seconds_fraction + "s";
}

}  // namespace base::go
