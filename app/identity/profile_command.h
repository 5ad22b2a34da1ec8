// The page's command for the signed-in user's profile: GET /v1/agent/profile on the AI
// API host inside call_with_refresh (one refresh and one retry after a 401).
#pragma once

#include <expected>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "app/identity/user_profile.h"

namespace app::identity {

std::expected<UserProfile, identity::ChatHttpError> chat_user_profile(commands::Context context);

}  // namespace app::identity
