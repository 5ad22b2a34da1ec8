/*
 * Runs thread creation inside the session wrapper and drops the created thread, keeping only
 * success or the error.
 */
#include "app/chat/remote_thread.h"

#include "app/session/call_with_refresh.h"
#include "app/threads/thread_service.h"

namespace app::chat {

std::expected<void, identity::ChatHttpError> create_remote_thread(platform::App& app, const std::string& thread_id,
                                                                  const std::string& title) {
  return session::call_with_refresh(
      app, [&](const session::AppSession& session) -> std::expected<void, identity::ChatHttpError> {
        // The token comes from the session handed to this call, so a retry uses the one current
        // then.
        auto created = threads::create_thread(session.access_token, thread_id, title);
        if (!created) return std::unexpected(std::move(created.error()));
        return {};
      });
}

}  // namespace app::chat
