/*
 * Finds control characters in text, or writes them as visible escapes. Each scan walks by
 * utf8::decode_next, moving on by the length it reports, so that a C1 character is recognised as a
 * whole and not by its bytes. is_control and escaped are shared, so a refusal names a character
 * just as escape shows it.
 */
#include "base/control_text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace base::control_text {

namespace {

bool is_control(char32_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f); }

std::string escaped(char32_t c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  return c < 0x80 ? fmt::format("\\x{:02x}", static_cast<unsigned>(c)) : fmt::format("\\u{:04x}", static_cast<unsigned>(c));
}

}  // namespace

std::optional<std::string> first_control(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const utf8::Decoded next = utf8::decode_next(text.substr(at));
    // Bytes that are not valid UTF-8 are passed over here; escape is the one that shows them.
    if (next.step == utf8::Step::character && is_control(next.code_point)) return escaped(next.code_point);
    at += next.length;
  }
  return std::nullopt;
}

std::optional<ControlInDocument> first_control_in_document(std::string_view text) {
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const utf8::Decoded next = utf8::decode_next(text.substr(at));
    if (next.step == utf8::Step::character) {
      const char32_t c = next.code_point;
      if (c == '\n') ++line;
      if (is_control(c) && c != '\n' && c != '\r' && c != '\t') return ControlInDocument{line, escaped(c)};
    }
    at += next.length;
  }
  return std::nullopt;
}

// Backslashes already present stay single, so the result is for showing and cannot be turned back
// for certain.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const utf8::Decoded next = utf8::decode_next(text.substr(at));
    if (next.step != utf8::Step::character) {
      for (std::size_t i = 0; i < next.length; ++i) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at + i]));
      }
    } else if (is_control(next.code_point)) {
      out += escaped(next.code_point);
    } else {
      out += text.substr(at, next.length);
    }
    at += next.length;
  }
  return out;
}

std::expected<void, std::string> check_entry(std::string_view what, std::string_view text, std::size_t max_bytes) {
  // Length is checked first, so an overlong text is refused without a scan.
  if (text.size() > max_bytes) return std::unexpected(fmt::format("{} cannot be longer than {} bytes", what, max_bytes));
  if (auto found = first_control(text)) {
    return std::unexpected(fmt::format("{} cannot hold control characters (found {})", what, *found));
  }
  return {};
}

}  // namespace base::control_text
