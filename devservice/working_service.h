// The routes devservice answers when run alone, as a small working service.
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_working_service(Server& server);

}  // namespace devservice
