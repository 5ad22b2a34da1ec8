/*
 * Reads the environment afresh on each call; unset, empty or "true" leaves updates on.
 */
#include "cli/update/self_update_switch.h"

#include <cstdlib>
#include <string>

namespace tool::update {

bool self_update_disabled() {
  const char* value = std::getenv(std::string(kNoSelfUpdateVariable).c_str());
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace tool::update
