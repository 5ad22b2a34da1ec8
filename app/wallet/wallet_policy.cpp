/*
 * Reads, puts and deletes the approval policy of one chain type on the AI host. The container id
 * is looked up first, and a failure there ends the command before any request. Reading names the
 * container and chain type in the query; both changes go through change_policy, which puts them in
 * the JSON body and the action token in a header.
 */
#include "app/wallet/wallet_policy.h"

#include "app/wallet/wallet_frame.h"

namespace app::wallet {

namespace {

constexpr std::string_view kPath = "/api/cloud/containers/wallet/policy";

// A change guarded by the action token, sent as given (empty included); a value that
// could split the header is refused by the exchange before anything is sent.
template <class Reply>
std::expected<Reply, ChatHttpError> change_policy(platform::App& app, std::string_view method,
                                                  const std::string& chain_type, std::string action_token,
                                                  bool with_rules) {
  auto container = container_id(app);
  if (!container) return std::unexpected(std::move(container.error()));
  // For "solana" and container "c1" a PUT sends
  // {"chain_type":"solana","container_id":"c1","rules":[]}; a DELETE sends the same without rules.
  nlohmann::json body{{"chain_type", chain_type}, {"container_id", *container}};
  // An explicit array is needed: a default-constructed json value would be written as null, not
  // [].
  if (with_rules) body["rules"] = nlohmann::json::array();
  return http_request_with_headers<Reply>(app, base::ServiceHost::Ai,
                       {.method = method,
                        .path = std::string(kPath),
                        .headers = {{"X-Action-Token", std::move(action_token)}},
                        .body = body_text(body)});
}

}  // namespace

std::expected<std::optional<WalletPolicyStatus>, ChatHttpError> wallet_get_policy(commands::Context context,
                                                                                 std::string chain_type) {
  auto container = container_id(context.app);
  if (!container) return std::unexpected(std::move(container.error()));
  auto policy = http_request_with_headers<WalletPolicyStatus>(
      context.app, base::ServiceHost::Ai,
      {.method = "GET", .path = with_query(kPath, {{"container_id", *container}, {"chain_type", chain_type}}), .headers = {}, .body = std::nullopt});
  if (policy) return std::move(*policy);
  // The error kind is tested before the status, since only a server error has one. A 404 becomes
  // an empty optional, which is a success; other failures reach the caller as errors.
  if (const auto* server = std::get_if<ChatHttpError::Server>(&policy.error().value); server && server->status == 404) {
    return std::nullopt;
  }
  return std::unexpected(std::move(policy.error()));
}

std::expected<PolicyUpdateResponse, ChatHttpError> wallet_set_policy(commands::Context context, std::string chain_type,
                                                                    std::string action_token) {
  return change_policy<PolicyUpdateResponse>(context.app, "PUT", chain_type, std::move(action_token), true);
}

std::expected<void, ChatHttpError> wallet_delete_policy(commands::Context context, std::string chain_type,
                                                        std::string action_token) {
  // The reply type is Dropped, so an empty 2xx body counts as success.
  return as_void(change_policy<Dropped>(context.app, "DELETE", chain_type, std::move(action_token), false));
}

}  // namespace app::wallet
