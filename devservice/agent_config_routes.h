// The agent configuration routes. Every route needs a bearer access token that has not
// expired (401 otherwise); the container-routed ones also need the routing header
// `fly-force-instance-id` (400 without) and keep their state per container, in memory.
//
// AI API ("/ai"):
//   GET /ai/v1/agent/telegram/bot        {"bot":null}          (nothing connected)
//   GET /ai/v1/agent/wechat/connection   {"connection":null}
//   GET /ai/v1/agent/feishu/app          {"app":null}
//   PUT /ai/v1/agent/settings            a JSON object → {"updated":true}; else 400
//   PUT /ai/api/cloud/containers/wallet/action-result
//                                        {"action_id","thread_id","status"} texts (and an
//                                        optional text "error") → {"recorded":true}; else 400
// Preview host ("/preview"), per container:
//   GET|PUT /preview/api/advisor/config  the advisor config; PUT {"enabled":bool[,"model"]}
//   GET|PUT /preview/api/executor/config the executor config; PUT {"enabled":bool[,"models"]}
//   GET|PUT /preview/api/hooks/config    {"enabled":bool}
//   GET /preview/api/env?keys=A,B        {"env_vars":[{"key","set","masked_value"}]}, one
//                                        per key asked for (every stored one without keys)
//   PUT /preview/api/env                 {"env_vars":{name: text}} stores them →
//                                        {"status":"ok","updated_keys":[names]}
#pragma once

#include "devservice/server.h"

namespace devservice {

void install_agent_config_routes(Server& server);

}  // namespace devservice
