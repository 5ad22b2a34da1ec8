#pragma once

#include <string_view>

namespace tool {

// "v" + the project version; read by the version output, the update check and the bridge greeting.
std::string_view build_version();

}  // namespace tool
