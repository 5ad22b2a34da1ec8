// The one switch that turns off every self-update check and the version nudge.
#pragma once

#include <string_view>

namespace tool::update {

inline constexpr std::string_view kNoSelfUpdateVariable = "KRCHILD_NO_SELF_UPDATE";

// True when the variable holds exactly "1".
bool self_update_disabled();

}  // namespace tool::update
