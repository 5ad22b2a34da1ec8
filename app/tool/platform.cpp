#include "app/tool/platform.h"

#include <string_view>

#include "base/build_arch.h"

namespace app::tool {
namespace {

// The target's system, read from the compiler; its processor is base::kBuildArch.
#if defined(__linux__)
constexpr std::string_view kOs = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#else
constexpr std::string_view kOs = "unknown";
#endif

constexpr std::string_view kArch = base::kBuildArch;

}  // namespace

Platform detect_platform() {
  const bool supported = kOs == "linux" && (kArch == "amd64" || kArch == "arm64");
  return Platform{std::string(kOs), std::string(kArch), supported};
}

std::string release_asset_name(const Platform& platform) {
  return "kestrelon-" + platform.os + "-" + platform.arch;
}

}  // namespace app::tool
