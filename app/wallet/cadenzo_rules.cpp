/*
 * Sends the three smart-routing rule requests through one helper, which finds the container and
 * passes the call to road_c. The commands differ only in method, path and reply type.
 */
#include "app/wallet/cadenzo_rules.h"

#include "app/wallet/wallet_frame.h"

namespace app::wallet {

namespace {

// The container is looked up for each call, and a failed lookup is returned before a request is
// made.
template <class Reply>
std::expected<Reply, ChatHttpError> rules_call(platform::App& app, std::string_view method, std::string_view path) {
  auto container = container_id(app);
  if (!container) return std::unexpected(std::move(container.error()));
  std::optional<std::string> body;
  // A POST carries an empty JSON object as its body; a GET carries no body.
  if (method == "POST") body = "{}";
  return road_c<Reply>(app, *container, {.method = method, .path = std::string(path), .headers = {}, .body = body});
}

}  // namespace

std::expected<RulesStatusResponse, ChatHttpError> cadenzo_rules_status(commands::Context context) {
  return rules_call<RulesStatusResponse>(context.app, "GET", "/api/smart-routing/rules-status");
}

std::expected<void, ChatHttpError> cadenzo_rules_dismiss(commands::Context context) {
  // The caller learns only success or the error; the reply itself is not passed on.
  return as_void(rules_call<Dropped>(context.app, "POST", "/api/smart-routing/dismiss"));
}

std::expected<ReplaceRulesResponse, ChatHttpError> cadenzo_rules_replace(commands::Context context) {
  return rules_call<ReplaceRulesResponse>(context.app, "POST", "/api/smart-routing/replace-with-default");
}

}  // namespace app::wallet
