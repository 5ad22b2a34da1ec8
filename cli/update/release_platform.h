// The platform words of this build and the release asset they name. The feed offers
// one executable per platform; only this one's is ever installed.
#pragma once

#include <string>
#include <string_view>

namespace tool::update {

inline constexpr std::string_view kOs = "linux";
inline constexpr std::string_view kArch = "amd64";

// "kestrelon-linux-amd64"
inline std::string asset_name() { return "kestrelon-" + std::string(kOs) + "-" + std::string(kArch); }

}  // namespace tool::update
