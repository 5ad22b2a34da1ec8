/*
 * Parses version texts strictly and orders them by precedence. parse cuts the build part off the
 * end, then the pre-release, and requires exactly three numbers in what remains. compare weighs
 * the numbers first and the pre-release identifiers only on a tie; is_newer joins the two and
 * answers false if either text does not parse.
 */
#include "base/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace base::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

std::optional<std::uint32_t> number(std::string_view text) {
  // The digit check comes first because from_chars would accept a prefix such as the 1 of "1x"; a
  // lone "0" passes, "01" does not.
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow ends here: 4294967295 is accepted, 4294967296 gives none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty pieces are kept so that callers can reject them: "1..2" gives "1", "" and "2", and an
// empty text gives one empty piece. The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const auto dot = text.find('.', at);
    pieces.push_back(text.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) return pieces;
    at = dot + 1;
  }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool pre_release) {
  return std::all_of(identifiers.begin(), identifiers.end(), [pre_release](std::string_view id) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    // Only purely numeric pre-release identifiers are barred from a leading zero: "01" fails
    // there, while "01a" passes, as does "01" in a build part.
    return !(pre_release && all_digits(id) && id.size() > 1 && id.front() == '0');
  });
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Comparing lengths avoids converting numbers that may exceed any integer type: "9" is below
    // "10" by length, and equal lengths compare correctly as text.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  // The build part must go first, since it may contain a dash: in "1.0.0+a-b" that dash starts no
  // pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!valid_identifiers(split_dots(text.substr(plus + 1)), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version version;
  // The first dash is the separator; later ones belong to identifiers, as in "1.0.0-a-b".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    const auto identifiers = split_dots(text.substr(dash + 1));
    if (!valid_identifiers(identifiers, true)) return std::nullopt;
    for (auto id : identifiers) version.pre_release.emplace_back(id);
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) return order;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // With all shared identifiers equal, the longer list is greater: alpha comes before alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

bool is_newer(std::string_view candidate, std::string_view base) {
  const auto a = parse(candidate);
  const auto b = parse(base);
  return a && b && compare(*a, *b) == std::strong_ordering::greater;
}

}  // namespace base::semver
