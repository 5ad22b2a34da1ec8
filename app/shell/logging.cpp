#include "app/shell/logging.h"

namespace app::log {

void init() {}

}  // namespace app::log
