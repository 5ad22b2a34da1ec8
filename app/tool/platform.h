// The words this build names its own platform by: the ones the tool's release assets
// use, fixed when the application is compiled.
#pragma once

#include <string>

#include "base/json_record.h"

namespace app::tool {

struct Platform {
  std::string os;    // "linux" for this build
  std::string arch;  // "amd64" on 64-bit Intel, "arm64" on 64-bit Arm
  bool supported = false;
};

constexpr auto json_record(base::json::For<Platform>) {
  using base::json::field;
  return base::json::record<Platform>("Platform", field<&Platform::os>("os"), field<&Platform::arch>("arch"),
                                      field<&Platform::supported>("supported"));
}

// Supported exactly when the tool is released for these words: linux on amd64 or arm64.
Platform detect_platform();

// The tool's download asset for `platform`: "kestrelon-linux-amd64".
std::string release_asset_name(const Platform& platform);

}  // namespace app::tool
