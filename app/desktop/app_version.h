// The application's own version, one constant of the build: the About panel, the
// diagnostics, the install log's header and the update checks all show or compare it.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view kAppVersion = "0.5.48";

}  // namespace app
