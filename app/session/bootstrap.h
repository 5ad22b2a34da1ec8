// Obtaining a refresh token for a fresh access token (a browser sign-in gives only the
// latter), so the session can later be rotated. Its outcome is logged, never returned;
// the failures worth keeping are written to a small diagnostic file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace app::session {

// Blocking (one account API request); runs inside the sign-in task or a task of its own.
// 2xx stores the refresh token and clears the last expiry reason; 401 tears the tool's
// side down and emits "sso:expired" {"reason":"bootstrap_rejected"} (the row stays).
void bootstrap_refresh_token(platform::App& app, const std::string& access_token);

// At launch: a stored session with a live access token and no refresh token gets one
// bootstrap in the background. Returns at once.
void maybe_bootstrap_on_startup(platform::App& app);

// bootstrap-diagnostic.log in the data folder: "[<unix seconds>] <message>\n", replacing
// the file (0600, atomically). Token values in the message are redacted first.
void write_bootstrap_diag(std::string_view message);
void write_bootstrap_diag(const std::optional<std::filesystem::path>& data_dir, std::string_view message,
                          std::int64_t now);

// The text with the string value of every key naming a token or secret replaced by
// "[redacted]"; works on cut or malformed JSON too.
std::string redact_secrets(std::string_view text);

}  // namespace app::session
