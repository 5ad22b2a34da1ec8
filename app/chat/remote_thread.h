// The turn's one call to the threads service: creating the remote thread of a new
// conversation that comes with a title, inside the session wrapper (one refresh and
// retry on 401, sign-in teardown when the session is gone).
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "app/identity/chat_http_error.h"
#include "platform/platform.h"

namespace app::chat {

using CreateRemoteThread = std::function<std::expected<void, identity::ChatHttpError>(
    platform::App& app, const std::string& thread_id, const std::string& title)>;

// The threads client's creation; only its success matters here.
std::expected<void, identity::ChatHttpError> create_remote_thread(platform::App& app, const std::string& thread_id,
                                                                  const std::string& title);

}  // namespace app::chat
