// The agent's messaging channels (Telegram bot, WeChat connection, Feishu app) and its
// settings on the AI API host. The channel lookups answer the service's reply as a
// generic JSON value; the settings update sends the page's value as it came and answers
// null. Channel tokens and secrets only ever travel in request and reply bodies.
#pragma once

#include <expected>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"

namespace app::agent_config {

std::expected<nlohmann::json, identity::ChatHttpError> get_telegram_bot(platform::App& app);
std::expected<nlohmann::json, identity::ChatHttpError> get_wechat_connection(platform::App& app);
std::expected<nlohmann::json, identity::ChatHttpError> get_feishu_app(platform::App& app);
// PUT /v1/agent/settings; the reply is dropped, so an empty 2xx body is success too.
std::expected<void, identity::ChatHttpError> update_agent_settings(platform::App& app, const nlohmann::json& settings);

std::expected<nlohmann::json, identity::ChatHttpError> chat_telegram_bot(commands::Context context);
std::expected<nlohmann::json, identity::ChatHttpError> chat_wechat_connection(commands::Context context);
std::expected<nlohmann::json, identity::ChatHttpError> chat_feishu_app(commands::Context context);
std::expected<void, identity::ChatHttpError> chat_update_agent_settings(commands::Context context,
                                                                        nlohmann::json body);

}  // namespace app::agent_config
