#include "devservice/release_routes.h"

namespace devservice {

void install_release_routes(Server&) {}

}  // namespace devservice
