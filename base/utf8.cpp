/*
 * Decodes, checks and repairs UTF-8 on top of one routine, decode_next, which uses classify to
 * learn from the first byte how long a sequence is and what may follow. The scanning loops advance
 * by the length it returns; since that is at least 1, they reach an end on invalid input too.
 * append goes the other way and encodes a code point.
 */
#include "base/utf8.h"

namespace base::utf8 {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Shape of the sequence a lead byte starts: its total length and the range the second
// byte must fall in. The narrowed second-byte ranges are what rule out overlong forms
// (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
struct Lead {
  std::size_t length;  // 0 for a byte that cannot start a sequence
  unsigned char second_min;
  unsigned char second_max;
  // The lead byte's payload bits, which become the top bits of the code point.
  char32_t bits;
};

Lead classify(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0, byte};
  // Continuation bytes cannot lead, and C0 and C1 could only start overlong forms of ASCII.
  if (byte < 0xC2) return {0, 0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF, byte & 0x1Fu};
  // E0 and ED must be tested before the general three-byte range, which would otherwise accept
  // their forbidden second bytes.
  if (byte == 0xE0) return {3, 0xA0, 0xBF, 0};
  if (byte == 0xED) return {3, 0x80, 0x9F, 0x0D};
  if (byte < 0xF0) return {3, 0x80, 0xBF, byte & 0x0Fu};
  if (byte == 0xF0) return {4, 0x90, 0xBF, 0};
  if (byte < 0xF4) return {4, 0x80, 0xBF, byte & 0x07u};
  if (byte == 0xF4) return {4, 0x80, 0x8F, 0x04};
  return {0, 0, 0, 0};
}

}  // namespace

Decoded decode_next(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  const Lead lead = classify(first);
  if (lead.length == 1) return {Step::character, lead.bits, 1};
  if (lead.length == 0) return {Step::invalid, replacement_character, 1};
  char32_t code_point = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i == bytes.size()) return {Step::truncated, replacement_character, i};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool in_range = i == 1 ? (byte >= lead.second_min && byte <= lead.second_max)
                                 : is_continuation(byte);
    // The offending byte is not counted, so the caller decodes it anew: E2 41 yields one invalid
    // byte and then 'A'.
    if (!in_range) return {Step::invalid, replacement_character, i};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  return {Step::character, code_point, lead.length};
}

void append(std::string& out, char32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = replacement_character;
  }
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    // U+00E9 splits into 3 and 0x29, giving C3 A9.
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::size_t valid_prefix_length(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Decoded next = decode_next(bytes.substr(at));
    if (next.step != Step::character) break;
    at += next.length;
  }
  return at;
}

bool is_valid(std::string_view bytes) { return valid_prefix_length(bytes) == bytes.size(); }

std::size_t incomplete_tail_length(std::string_view bytes) {
  // A lead byte is never a continuation byte, so the last non-continuation byte among
  // the final four is where any truncated sequence must start.
  std::size_t start = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    if (!is_continuation(static_cast<unsigned char>(bytes[bytes.size() - back]))) {
      start = bytes.size() - back;
      break;
    }
  }
  // Nothing found: the text is empty, or the bytes looked at are all continuation bytes, which no
  // further input can complete.
  if (start == bytes.size()) return 0;
  const Decoded tail = decode_next(bytes.substr(start));
  // For the bytes 61 E2 82, `start` is 1 and the result 2.
  return tail.step == Step::truncated ? bytes.size() - start : 0;
}

std::string decode_lossy(std::string_view bytes) {
  std::size_t at = valid_prefix_length(bytes);
  std::string out(bytes.substr(0, at));
  if (at == bytes.size()) return out;
  // A replacement takes three bytes, so the output can outgrow the input; the reserve is a
  // starting size, not a limit.
  out.reserve(bytes.size() + 8);
  while (at < bytes.size()) {
    const Decoded next = decode_next(bytes.substr(at));
    if (next.step == Step::character) {
      out.append(bytes.substr(at, next.length));
    } else {
      append(out, replacement_character);
    }
    at += next.length;
  }
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_next(text.substr(at)).length) ++count;
  return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t kept = 0; kept < max_chars && at < text.size(); ++kept) {
    // Whole steps only, so the cut falls on a character boundary, and a step never runs past the
    // end. The result views the caller's bytes.
    at += decode_next(text.substr(at)).length;
  }
  return text.substr(0, at);
}

}  // namespace base::utf8
