// The model picker's three questions to the user's container: the catalogue, the model
// of one thread, and a switch of that model. Nothing is cached; every call is one
// request (two when the session is refreshed on the way).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "app/workspace/model_records.h"
#include "platform/platform.h"

namespace app::workspace {

// GET /chat/models?thread_id=…; one log event for the outcome.
std::expected<ModelsResponse, identity::ChatHttpError> list_chat_models(platform::App& app,
                                                                        std::string_view thread_id);
// GET /chat/model?thread_id=…; one log event for the outcome.
std::expected<CurrentModelInfo, identity::ChatHttpError> get_chat_model(platform::App& app,
                                                                        std::string_view thread_id);
// POST /chat/model; the reply is any JSON value, handed on as it came.
std::expected<nlohmann::json, identity::ChatHttpError> set_chat_model(platform::App& app, const std::string& thread_id,
                                                                      const std::string& model);

std::expected<ModelsResponse, identity::ChatHttpError> chat_models_list(commands::Context context,
                                                                        std::string thread_id);
std::expected<CurrentModelInfo, identity::ChatHttpError> chat_model_get(commands::Context context,
                                                                        std::string thread_id);
std::expected<nlohmann::json, identity::ChatHttpError> chat_model_set(commands::Context context,
                                                                      std::string thread_id, std::string model);

}  // namespace app::workspace
