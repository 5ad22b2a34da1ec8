#include "devservice/ai_routes.h"

namespace devservice {

void install_ai_routes(Server&) {}

}  // namespace devservice
