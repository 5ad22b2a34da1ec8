/*
 * Gives a CliError its four outward forms: a short kind, a JSON object, a message for people and a
 * debug text with quoted strings. Each form visits the variant in value_ and picks its text by the
 * alternative held. The helpers above them trim Unicode white space from captured error output and
 * escape text for the debug form.
 */
#include "app/tool/cli_error.h"

#include <array>

#include <fmt/format.h>

namespace app::tool {
namespace {

// Joins several lambdas into one callable for std::visit by inheriting all their call operators.
// The using line is needed, since otherwise a call would be ambiguous between the bases.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Unicode White_Space, UTF-8 encoded. In valid UTF-8 a whole encoded character found at
// either end is a character there, never the tail of another.
constexpr std::array<std::string_view, 25> white_space = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Gives the byte length of one white-space character at the front, or 0 if there is none. Text
// starting with a no-break space gives 2, the size of its UTF-8 form, so the caller never cuts a
// character in half.
std::size_t leading_space(std::string_view text) {
  for (auto space : white_space) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  for (auto space : white_space) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below
        // 0x20 and be escaped one by one.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Removes one character per pass until neither end has any. Text of nothing but white space ends
// up empty. The result is a view into the caller's text and must not outlive it.
std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t size = leading_space(text)) text.remove_prefix(size);
  while (const std::size_t size = trailing_space(text)) text.remove_suffix(size);
  return text;
}

// There is no catch-all here, nor in message() or debug(), so a new alternative in the variant
// does not compile until it is named in all three.
std::string_view CliError::kind() const {
  return std::visit(Overloaded{
                        [](const NotInstalled&) { return "not_installed"; },
                        [](const Network&) { return "network"; },
                        [](const Exit&) { return "exit"; },
                        [](const Spawn&) { return "spawn"; },
                        [](const Parse&) { return "parse"; },
                        [](const UnsupportedPlatform&) { return "unsupported_platform"; },
                    },
                    value_);
}

// The ordered type keeps "kind" first. An exit gives {"kind":"exit","code":2,"stderr":"..."} with
// the output untrimmed. Alternatives without data fall to the generic lambda, so a new one with
// data would compile yet show only its kind until it gets a case.
nlohmann::ordered_json CliError::to_json() const {
  nlohmann::ordered_json json;
  json["kind"] = kind();
  std::visit(Overloaded{
                 [&](const Network& e) { json["detail"] = e.detail; },
                 [&](const Exit& e) {
                   json["code"] = e.code;
                   json["stderr"] = e.stderr_text;
                 },
                 [&](const Spawn& e) { json["detail"] = e.detail; },
                 [&](const Parse& e) { json["detail"] = e.detail; },
                 [](const auto&) {},
             },
             value_);
  return json;
}

std::string CliError::message() const {
  return std::visit(Overloaded{
                        [](const NotInstalled&) { return std::string("cli not installed"); },
                        [](const Network& e) { return "network error: " + e.detail; },
                        [](const Exit& e) {
                          // Exit code 2 with output " bad flag\n" reads "cli exited with 2: bad
                          // flag". If only white space was captured, the colon and the text are
                          // left out.
                          const auto trimmed = trim_white_space(e.stderr_text);
                          if (trimmed.empty()) return fmt::format("cli exited with {}", e.code);
                          return fmt::format("cli exited with {}: {}", e.code, trimmed);
                        },
                        [](const Spawn& e) { return "spawn failed: " + e.detail; },
                        [](const Parse& e) { return "parse error: " + e.detail; },
                        [](const UnsupportedPlatform&) { return std::string("unsupported platform"); },
                    },
                    value_);
}

// Unlike message(), this keeps the error output whole and escaped, so line breaks and stray
// control characters can be seen.
std::string CliError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotInstalled&) { return std::string("NotInstalled"); },
          [](const Network& e) { return "Network { detail: " + debug_quoted(e.detail) + " }"; },
          [](const Exit& e) {
            // Doubled braces print as single ones, so the result looks like Exit { code: 2,
            // stderr: "bad flag\n" }, with the line break shown as an escape.
            return fmt::format("Exit {{ code: {}, stderr: {} }}", e.code, debug_quoted(e.stderr_text));
          },
          [](const Spawn& e) { return "Spawn { detail: " + debug_quoted(e.detail) + " }"; },
          [](const Parse& e) { return "Parse { detail: " + debug_quoted(e.detail) + " }"; },
          [](const UnsupportedPlatform&) { return std::string("UnsupportedPlatform"); },
      },
      value_);
}

}  // namespace app::tool
