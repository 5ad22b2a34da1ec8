#include "devservice/account_routes.h"

namespace devservice {

void install_account_routes(Server&) {}

}  // namespace devservice
