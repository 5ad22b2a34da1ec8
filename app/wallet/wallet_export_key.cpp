/*
 * Asks for the private key of one wallet by posting its chain type to the preview host. The action
 * token and the container id travel as headers, not in the body.
 */
#include "app/wallet/wallet_export_key.h"

#include "app/wallet/wallet_frame.h"

namespace app::wallet {

std::expected<ExportKeyResponse, ChatHttpError> wallet_export_key(commands::Context context, std::string chain_type,
                                                                  std::string action_token) {
  // Looked up first, so a missing session ends the call before the action token is sent.
  auto container = container_id(context.app);
  if (!container) return std::unexpected(std::move(container.error()));
  return http_request_with_headers<ExportKeyResponse>(context.app, base::ServiceHost::Preview,
                                   {.method = "POST",
                                    .path = "/wallet/export",
                                    .headers = {{"X-Action-Token", std::move(action_token)},
                                                {std::string(workspace::kRoutingHeader), std::move(*container)}},
                                    .body = body_text({{"chain_type", chain_type}})});
}

}  // namespace app::wallet
