#include "devservice/working_service.h"

namespace devservice {

void install_working_service(Server& server) {
  server.handle("GET", "/health", [](const RecordedRequest&) {
    return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = R"({"ok":true})"};
  });
}

}  // namespace devservice
