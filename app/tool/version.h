// Tool versions: the first MAJOR.MINOR.PATCH triple in a text, and the lowest version
// of the tool this application accepts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app::tool {

inline constexpr std::string_view kPinnedCliVersion = "0.5.48";

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Scans for a run of digits and dots that splits into three 32-bit numbers (anything
// after a third dot ignored); the first such run wins. "kestrelon version v0.5.48" and
// "0.5.48-rc1" both give 0.5.48.
std::optional<Version> parse_semver(std::string_view text);

Version pinned_version();

}  // namespace app::tool
