/*
 * Sends one request with the session's access token and returns the 2xx body as generic JSON. The
 * exchange sits in a callback because call_with_refresh may run it again, so the request is only
 * read, never moved from.
 */
#include "app/agent_config/ai_relay.h"

#include "app/session/call_with_refresh.h"

namespace app::agent_config {

std::expected<nlohmann::json, identity::ChatHttpError> relay_json(platform::App& app, const threads::AiRequest& request,
                                                                  EmptyReply empty) {
  return session::call_with_refresh(
      app, [&](const session::AppSession& session) -> std::expected<nlohmann::json, identity::ChatHttpError> {
        auto body = threads::ai_exchange(session.access_token, request);
        if (!body) return std::unexpected(std::move(body.error()));
        // This has to come before read_reply, since empty text is not a JSON value.
        if (body->empty() && empty == EmptyReply::null) return nlohmann::json(nullptr);
        return threads::read_reply<nlohmann::json>(*body);
      });
}

}  // namespace app::agent_config
