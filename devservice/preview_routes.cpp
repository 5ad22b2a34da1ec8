#include "devservice/preview_routes.h"

namespace devservice {

void install_preview_routes(Server&) {}

}  // namespace devservice
