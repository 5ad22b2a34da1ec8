/*
 * Asks the user's container for the address of a preview and passes it on only after comparing its
 * origin with the configured preview host. `generate_preview_token` reads the container id, posts
 * the preview id and gives the returned address to `check_preview_url`; a refused address becomes
 * a parse error that holds the reason but not the address.
 */
#include "app/workspace/preview_token.h"

#include "app/workspace/routed_request.h"
#include "base/service_hosts.h"
#include "base/url.h"

namespace app::workspace {

namespace {

using identity::ChatHttpError;

std::string port_or_default(const base::url::Parts& parts) {
  if (!parts.port.empty()) return parts.port;
  return parts.scheme == "https" ? "443" : "80";
}

}  // namespace

std::expected<void, std::string> check_preview_url(std::string_view url, std::string_view preview_base) {
  auto parts = base::url::parse(url);
  if (!parts) return std::unexpected(std::string("not a web address"));
  auto preview = base::url::parse(preview_base);
  if (!preview) return std::unexpected(std::string("the preview host is not configured"));
  // The transport check alone does not settle it: the scheme must also be one of the two web
  // schemes, whatever else that check lets through.
  if (auto allowed = base::url::check_transport(url); !allowed || (parts->scheme != "https" && parts->scheme != "http")) {
    return std::unexpected("scheme " + parts->scheme + " is not allowed");
  }
  if (parts->scheme != preview->scheme || parts->host != preview->host ||
      port_or_default(*parts) != port_or_default(*preview)) {
    return std::unexpected(std::string("not on the preview host"));
  }
  return {};
}

std::expected<std::string, ChatHttpError> generate_preview_token(platform::App& app, const std::string& preview_id) {
  auto container_id = read_container_id(app);
  if (!container_id) return std::unexpected(std::move(container_id.error()));
  auto reply = routed_request<GenTokenResp>(app, *container_id, "POST", "/api/preview/generate-token",
                                            base::json::write_text(GenTokenRequest{preview_id}));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // `url` is read with a default, so a reply without the field arrives here as an empty string and
  // not as a failed read.
  if (reply->url.empty()) return std::unexpected(ChatHttpError::parse("generate-token response had no `url`"));
  if (auto checked = check_preview_url(reply->url, base::service_base(base::ServiceHost::Preview)); !checked) {
    return std::unexpected(ChatHttpError::parse("generate-token response `url` refused: " + checked.error()));
  }
  return std::move(reply->url);
}

std::expected<std::string, ChatHttpError> chat_generate_preview_token(commands::Context context,
                                                                      std::string preview_id) {
  return generate_preview_token(context.app, preview_id);
}

}  // namespace app::workspace
