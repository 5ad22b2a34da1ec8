// The platform words of this build and the release asset they name. The feed offers
// one executable per platform; only this one's is ever installed.
#pragma once

#include <string>
#include <string_view>

#include "base/build_arch.h"

namespace tool::update {

inline constexpr std::string_view kOs = "linux";
// The processor this build was compiled for: an Arm build fetches the Arm binary.
inline constexpr std::string_view kArch = base::kBuildArch;

// "kestrelon-linux-amd64" on an Intel build
inline std::string asset_name() { return "kestrelon-" + std::string(kOs) + "-" + std::string(kArch); }

}  // namespace tool::update
