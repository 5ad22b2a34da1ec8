/*
 * Relays the agent's channel lookups and its settings change to the AI API host. Each command
 * handler takes the app from its context and calls the matching plain function, which ends in
 * relay_json. Lookups return the parsed reply, while the settings change returns only success or
 * the error.
 */
#include "app/agent_config/agent_channels.h"

#include "app/agent_config/ai_relay.h"

namespace app::agent_config {

namespace {

// EmptyReply keeps its default here, so a lookup answered with an empty body is not turned into
// null.
std::expected<nlohmann::json, identity::ChatHttpError> get(platform::App& app, std::string path) {
  return relay_json(app, {.method = "GET", .path = std::move(path), .body = {}});
}

}  // namespace

std::expected<nlohmann::json, identity::ChatHttpError> get_telegram_bot(platform::App& app) {
  return get(app, "/v1/agent/telegram/bot");
}

std::expected<nlohmann::json, identity::ChatHttpError> get_wechat_connection(platform::App& app) {
  return get(app, "/v1/agent/wechat/connection");
}

std::expected<nlohmann::json, identity::ChatHttpError> get_feishu_app(platform::App& app) {
  return get(app, "/v1/agent/feishu/app");
}

std::expected<void, identity::ChatHttpError> update_agent_settings(platform::App& app, const nlohmann::json& settings) {
  // -1 asks for compact text and false keeps non-ASCII characters as UTF-8. The replace handler
  // puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
  const std::string body = settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto reply = relay_json(app, {.method = "PUT", .path = "/v1/agent/settings", .body = body}, EmptyReply::null);
  // Only the error is passed on; a parsed reply is discarded here.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

std::expected<nlohmann::json, identity::ChatHttpError> chat_telegram_bot(commands::Context context) {
  return get_telegram_bot(context.app);
}

std::expected<nlohmann::json, identity::ChatHttpError> chat_wechat_connection(commands::Context context) {
  return get_wechat_connection(context.app);
}

std::expected<nlohmann::json, identity::ChatHttpError> chat_feishu_app(commands::Context context) {
  return get_feishu_app(context.app);
}

std::expected<void, identity::ChatHttpError> chat_update_agent_settings(commands::Context context,
                                                                        nlohmann::json body) {
  return update_agent_settings(context.app, body);
}

}  // namespace app::agent_config
