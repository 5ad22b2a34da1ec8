// The processor this build was compiled for, as the release assets and the bridge's
// hello name it. Read from the compiler, so an Arm build never calls itself Intel.
#pragma once

#include <string_view>

namespace base {

#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "amd64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "arm64";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

}  // namespace base
