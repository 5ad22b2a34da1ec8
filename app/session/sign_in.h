// The browser sign-in's return: the login deep link with the sign-in token and the nonce.
// An accepted link signs the tool in with the token, stores the session row, bootstraps
// a refresh token, starts the agent shell, brings the main window forward and answers the
// page with "sso:result" {"ok", "error"}.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/tool/cli_error.h"
#include "platform/platform.h"

namespace app::session {

// Main thread (the deep-link dispatcher). A link that does not parse, or whose state is
// not the pending nonce (none pending, another one, one already used), changes nothing:
// it is logged and the pending nonce stays. The pending nonce grown stale answers
// "state_mismatch" after a short delay; a fresh one runs the sign-in as a task.
void handle_sso_deep_link(platform::App& app, std::string_view url);

// Blocking: the whole sign-in for an accepted token, ending with "sso:result".
void sign_in_with_token(platform::App& app, const std::string& token);

// The session row for a sign-in token (no refresh token, no device id). The token must
// carry exp and containerId; errors are the texts "sso:result" reports.
std::expected<void, std::string> persist_app_session(platform::App& app, const std::string& token);

// The tool's token login: "login --jwt - --enable-shell --enable-files", the token on
// standard input.
std::expected<void, tool::CliError> pair_sso_jwt(const std::filesystem::path& tool, const std::string& token);

}  // namespace app::session
