/*
 * Turns a login deep link into its token and state, or into nothing when its form is wrong.
 * parse_callback checks the prefix, skips the slashes and walks the pairs, and percent_decode
 * turns each wanted value into text. The link is split before it is decoded, so an escaped "&" or
 * "=" stays part of its value.
 */
#include "app/session/login_link.h"

#include "base/utf8.h"

namespace app::session {
namespace {

constexpr std::string_view kPrefix = "kestrelon://login";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text, so a cut "%4" at the end stays as it is. "%41" gives 4
    // * 16 + 1 = 65, the letter "A".
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(c == '+' ? ' ' : c);
  }
  return base::utf8::decode_lossy(bytes);
}

std::optional<LoginCallback> parse_callback(std::string_view url) {
  if (!url.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = url.substr(kPrefix.size());
  const auto query_start = rest.find_first_not_of('/');
  if (query_start == std::string_view::npos || rest[query_start] != '?') return std::nullopt;
  rest.remove_prefix(query_start + 1);

  std::optional<std::string> jwt;
  std::optional<std::string> state;
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = piece.substr(0, equals);
    if (key == "jwt") jwt = percent_decode(piece.substr(equals + 1));
    if (key == "state") state = percent_decode(piece.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  if (!jwt || !state) return std::nullopt;
  return LoginCallback{std::move(*jwt), std::move(*state)};
}

}  // namespace app::session
