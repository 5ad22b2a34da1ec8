// The authenticated relays to the AI API host whose replies no record describes: the
// 2xx body is one JSON value of any type, answered to the page with an object's members
// in ascending key order. Each runs under call_with_refresh, so a retry after a refresh
// sends the identical request with the token then stored.
#pragma once

#include <expected>

#include <nlohmann/json.hpp>

#include "app/identity/chat_http_error.h"
#include "app/threads/ai_exchange.h"
#include "platform/platform.h"

namespace app::agent_config {

// What an empty 2xx body (204 and the like) means for the command.
enum class EmptyReply {
  parse_error,  // the page reads the reply: it must be JSON
  null,         // the page drops the reply: the service took the request
};

std::expected<nlohmann::json, identity::ChatHttpError> relay_json(platform::App& app, const threads::AiRequest& request,
                                                                  EmptyReply empty = EmptyReply::parse_error);

}  // namespace app::agent_config
