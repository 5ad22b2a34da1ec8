#include "devservice/server.h"

namespace devservice {

std::expected<std::unique_ptr<Server>, std::string> Server::start(std::uint16_t) {
  return std::unexpected(std::string("devservice is not built yet"));
}

}  // namespace devservice
