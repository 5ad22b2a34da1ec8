// Routes the preview host hands to one user's container: they need a bearer access
// token that has not expired (401 otherwise) and the routing header
// `fly-force-instance-id` (400 without), and each container keeps its own state, in
// memory, behind one lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "devservice/live_token.h"
#include "devservice/request_parts.h"
#include "devservice/server.h"

namespace devservice {

template <class State>
struct Containers {
  std::mutex mutex;
  std::map<std::string, State> by_id;  // guarded by mutex
};

template <class State>
Handler in_container(std::shared_ptr<Containers<State>> containers,
                     std::type_identity_t<std::function<Reply(const RecordedRequest&, State&)>> handler) {
  return [containers = std::move(containers), handler = std::move(handler)](const RecordedRequest& request) {
    if (!live_bearer_claims(request)) return json_reply(401, {{"error", "invalid access token"}});
    const auto container = header(request, "fly-force-instance-id");
    if (!container || container->empty()) return json_reply(400, {{"error", "missing container routing header"}});
    const std::lock_guard lock(containers->mutex);
    return handler(request, containers->by_id[std::string(*container)]);
  };
}

}  // namespace devservice
