/*
 * Fetches the profile with the session's access token and decodes the reply into a UserProfile;
 * the lambda takes the session as a parameter, so each call uses the token of the session it is
 * handed.
 */
#include "app/identity/profile_command.h"

#include "app/session/call_with_refresh.h"
#include "app/threads/ai_exchange.h"

namespace app::identity {

std::expected<UserProfile, identity::ChatHttpError> chat_user_profile(commands::Context context) {
  return session::call_with_refresh(
      context.app, [](const session::AppSession& session) -> std::expected<UserProfile, identity::ChatHttpError> {
        auto body = threads::ai_exchange(session.access_token, {.method = "GET", .path = "/v1/agent/profile", .body = {}});
        if (!body) return std::unexpected(std::move(body.error()));
        return threads::read_reply<UserProfile>(*body);
      });
}

}  // namespace app::identity
