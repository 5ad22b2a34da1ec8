// Rotating the session's tokens with the account API's refresh endpoint. One refresh at a
// time in the whole application: callers that arrive while one runs wait for it and then
// find the tokens already rotated.
#pragma once

#include <expected>
#include <string_view>

#include "app/identity/chat_http_error.h"
#include "platform/platform.h"

namespace app::session {

// Blocking (network, up to the account host's time limit); never on the main thread.
// `rejected_access_token` is the token the service just refused. When the stored token is
// another one, someone rotated meanwhile and nothing is sent; otherwise the refresh runs,
// however long the stored token still claims to live (a token revoked early is still
// replaced).
// Errors: auth_required (no row, no refresh token, refresh token refused: the row is then
// deleted), network (transport, store), server (other statuses, first 256 characters of
// the body), parse (an undecodable reply, or a new token without exp; the row is kept).
std::expected<void, identity::ChatHttpError> refresh_now(platform::App& app, std::string_view rejected_access_token);

}  // namespace app::session
