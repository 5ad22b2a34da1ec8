#include "devservice/gateway_routes.h"

namespace devservice {

void install_gateway_routes(Server&) {}

}  // namespace devservice
