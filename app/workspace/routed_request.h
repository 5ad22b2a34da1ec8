// One request routed to the user's container under the session wrapper, its reply read
// by a record table: each attempt builds its own client with the attempt's token and
// the container id the command read once, before anything was sent.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/chat_http_error.h"
#include "app/session/call_with_refresh.h"
#include "app/workspace/workspace_http.h"
#include "platform/platform.h"

namespace app::workspace {

template <class Reply>
std::expected<Reply, identity::ChatHttpError> routed_request(platform::App& app, const std::string& container_id,
                                                             std::string_view method, const std::string& path,
                                                             const std::optional<std::string>& body = {}) {
  return session::call_with_refresh(app, [&](const session::AppSession& session) {
    return WorkspaceHttp(session.access_token, container_id).request_record<Reply>(method, path, body);
  });
}

}  // namespace app::workspace
