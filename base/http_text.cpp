/*
 * Picks how a reply body becomes UTF-8 text, and separately checks bodies that must already be
 * UTF-8. The Content-Type's charset is extracted in lower case and compared with a short list of
 * Latin-1 labels; a match converts each byte, anything else goes to the lossy UTF-8 decoder. The
 * strict check ignores the charset and changes nothing. No state is kept between calls.
 */
#include "base/http_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/trim.h"
#include "base/utf8.h"

namespace base::http {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which bytes from 0x80 up would be where char is signed.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Matches exactly, so the label must already be lower case, as charset_of returns it.
bool is_latin1(std::string_view charset) {
  constexpr std::array<std::string_view, 6> labels = {"iso-8859-1", "iso8859-1", "iso_8859-1",
                                                      "latin1",     "latin-1",   "l1"};
  return std::ranges::find(labels, charset) != labels.end();
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  // Two output bytes per input byte is the worst case, so the string never regrows.
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // The top two bits go in the lead byte, the low six in the continuation: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> charset_of(std::string_view content_type) {
  auto rest = content_type;
  for (auto semicolon = rest.find(';'); semicolon != std::string_view::npos; semicolon = rest.find(';')) {
    // Drops the media type on the first pass and the previous parameter on later ones.
    rest.remove_prefix(semicolon + 1);
    auto parameter = trim(rest.substr(0, rest.find(';')));
    auto equals = parameter.find('=');
    if (equals == std::string_view::npos || lower(base::trim(parameter.substr(0, equals), " \t")) != "charset") continue;
    auto value = base::trim(parameter.substr(equals + 1), " \t");
    // The size test keeps a lone quote from counting as both opening and closing.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The first charset parameter wins, even if its value is empty.
    return lower(value);
  }
  return std::nullopt;
}

std::string body_text(std::string_view bytes, std::string_view content_type) {
  if (auto charset = charset_of(content_type); charset && is_latin1(*charset)) return latin1_to_utf8(bytes);
  return utf8::decode_lossy(bytes);
}

std::expected<void, std::string> check_utf8_body(std::string_view bytes) {
  const std::size_t valid = utf8::valid_prefix_length(bytes);
  if (valid == bytes.size()) return {};
  // The valid prefix's length is also the zero-based offset of the first bad byte.
  return std::unexpected("the reply body is not valid UTF-8 (byte " + std::to_string(valid) + ")");
}

std::string_view reason_phrase(int status) {
  static constexpr std::array<std::pair<int, std::string_view>, 40> kPhrases{{
      {100, "Continue"},         {101, "Switching Protocols"},  {200, "OK"},
      {201, "Created"},          {202, "Accepted"},             {204, "No Content"},
      {206, "Partial Content"},  {301, "Moved Permanently"},    {302, "Found"},
      {303, "See Other"},        {304, "Not Modified"},         {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"},        {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"},            {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"},     {408, "Request Timeout"},
      {409, "Conflict"},         {410, "Gone"},                 {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {415, "Unsupported Media Type"},
      {418, "I'm a teapot"},     {422, "Unprocessable Entity"}, {423, "Locked"},
      {425, "Too Early"},        {428, "Precondition Required"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},  {505, "HTTP Version Not Supported"},
      {507, "Insufficient Storage"},
  }};
  for (const auto& [code, phrase] : kPhrases) {
    // The view points at a string literal, so it outlives the call.
    if (code == status) return phrase;
  }
  return {};
}

}  // namespace base::http
