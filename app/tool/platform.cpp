#include "app/tool/platform.h"

#include <string_view>

namespace app::tool {
namespace {

// The one place the target's identity is read from the compiler.
#if defined(__linux__)
constexpr std::string_view kOs = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#else
constexpr std::string_view kOs = "unknown";
#endif

#if defined(__x86_64__)
constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "arm64";
#else
constexpr std::string_view kArch = "unknown";
#endif

}  // namespace

Platform detect_platform() {
  const bool supported = kOs == "linux" && (kArch == "amd64" || kArch == "arm64");
  return Platform{std::string(kOs), std::string(kArch), supported};
}

std::string release_asset_name(const Platform& platform) {
  return "kestrelon-" + platform.os + "-" + platform.arch;
}

}  // namespace app::tool
