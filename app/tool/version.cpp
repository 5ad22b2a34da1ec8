/*
 * Finds a three-part version in free text and supplies the pinned one. parse_semver picks out runs
 * of digits and dots, triple splits a run at its dots, and number converts each piece. The pin
 * goes through the same parser, so both sides of a comparison are read alike.
 */
#include "app/tool/version.h"

#include <charconv>
#include <cstdlib>

namespace app::tool {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole piece must be one number that fits 32 bits: an empty piece and 4294967296 both give
// none.
std::optional<std::uint32_t> number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::optional<Version> triple(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto third = token.find('.', second + 1);
  const auto major = number(token.substr(0, first));
  const auto minor = number(token.substr(first + 1, second - first - 1));
  const auto patch = number(token.substr(second + 1, third == std::string_view::npos ? third : third - second - 1));
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

}  // namespace

std::optional<Version> parse_semver(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_digit(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    if (auto found = triple(text.substr(at, end - at))) return found;
    // Skips a failed run whole: in "2024.1 v0.5.48" the run "2024.1" is passed over and 0.5.48 is
    // found.
    at = end;
  }
  return std::nullopt;
}

Version pinned_version() {
  // Parsed once, at the first call; a malformed pin ends the process there.
  static const Version pinned = [] {
    const auto parsed = parse_semver(kPinnedCliVersion);
    if (!parsed) std::abort();  // PINNED_CLI_VERSION must be MAJOR.MINOR.PATCH
    return *parsed;
  }();
  return pinned;
}

}  // namespace app::tool
