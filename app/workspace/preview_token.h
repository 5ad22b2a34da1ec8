// Preview links of the agent open with a short-lived token: the user's container turns
// a preview id into the address to open. The address reaches the page only when it is
// on the preview host itself, over https (http only where the preview host is loopback,
// the local stand-in), so a reply cannot send the preview window elsewhere.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"
#include "platform/platform.h"

namespace app::workspace {

struct GenTokenRequest {
  std::string preview_id;
};
constexpr auto json_record(base::json::For<GenTokenRequest>) {
  using base::json::field;
  return base::json::record<GenTokenRequest>("GenTokenRequest", field<&GenTokenRequest::preview_id>("preview_id"));
}

struct GenTokenResp {
  std::string url;
};
constexpr auto json_record(base::json::For<GenTokenResp>) {
  using base::json::field;
  return base::json::record<GenTokenResp>("GenTokenResp", field<&GenTokenResp::url>("url").or_default());
}

// Empty when `url` is on the origin (scheme, host and port) of `preview_base` and that
// is an allowed transport; otherwise why not. The reason never quotes the address: it
// carries the token.
std::expected<void, std::string> check_preview_url(std::string_view url, std::string_view preview_base);

// POST /api/preview/generate-token; the checked address.
std::expected<std::string, identity::ChatHttpError> generate_preview_token(platform::App& app,
                                                                           const std::string& preview_id);

std::expected<std::string, identity::ChatHttpError> chat_generate_preview_token(commands::Context context,
                                                                                std::string preview_id);

}  // namespace app::workspace
