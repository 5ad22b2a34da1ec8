// Semantic versions (MAJOR.MINOR.PATCH, an optional "-" pre-release and "+" build part)
// and their precedence: a pre-release comes before its release (1.2.0-rc.1 < 1.2.0) and
// after every lower release (1.1.9 < 1.2.0-rc.1); build parts never decide.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::semver {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
};

// Strict: three decimal numbers without leading zeros, each within 32 bits; pre-release
// and build identifiers of [0-9A-Za-z-], none empty, numeric pre-release ones without
// leading zeros. Anything else (white space included) is none.
std::optional<Version> parse(std::string_view text);

std::strong_ordering compare(const Version& a, const Version& b);

// True only when both texts are versions and `candidate` comes strictly after `base`.
bool is_newer(std::string_view candidate, std::string_view base);

}  // namespace base::semver
