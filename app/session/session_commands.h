// The page's session and sign-in commands.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/tool/cli_error.h"
#include "app/commands/command_table.h"
#include "app/identity/tool_identity.h"
#include "app/session/refresh_status.h"
#include "app/session/sso_state.h"

namespace app::session {

RefreshStatus chat_refresh_status(commands::Context context);
identity::Identity identity_get();
// The sign-in URL for a fresh nonce; the page opens it in the browser.
std::string identity_sso_begin(std::shared_ptr<SsoState> sso);
// Blocking: runs the tool's login with the pasted bundle.
std::expected<void, tool::CliError> identity_pair(std::string bundle);

}  // namespace app::session
