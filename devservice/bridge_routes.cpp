#include "devservice/bridge_routes.h"

namespace devservice {

void install_bridge_routes(Server&) {}

}  // namespace devservice
