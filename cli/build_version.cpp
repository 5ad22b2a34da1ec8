#include "cli/build_version.h"

namespace tool {

std::string_view build_version() { return "v" KESTRELON_VERSION; }

}  // namespace tool
