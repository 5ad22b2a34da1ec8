// The log target of the platform layer.
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view kLog = "platform";

}  // namespace platform
