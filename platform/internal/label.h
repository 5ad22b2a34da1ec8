// Labels name windows and child views in page calls, logs and events.
#pragma once

#include <string_view>

namespace platform::internal {

// 1 to 64 of [A-Za-z0-9-_/:].
bool is_valid_label(std::string_view label);

}  // namespace platform::internal
