#include "app/chat/remote_thread.h"

#include "app/identity/chat_http.h"
#include "app/session/call_with_refresh.h"
#include "app/session/token_claims.h"

namespace app::chat {

std::expected<void, identity::ChatHttpError> create_remote_thread(platform::App& app, const std::string& thread_id,
                                                                  const std::string& title) {
  return session::call_with_refresh(
      app, [&](const session::AppSession& session) -> std::expected<void, identity::ChatHttpError> {
        nlohmann::ordered_json body{{"thread_id", thread_id}, {"title", title}};
        if (auto user = session::claims::user_id_unverified(session.access_token)) body["user_id"] = *user;
        auto reply = identity::ChatHttp(session.access_token).request("POST", "/api/zelto/threads", nlohmann::json(body));
        if (!reply) return std::unexpected(std::move(reply.error()));
        return {};
      });
}

}  // namespace app::chat
