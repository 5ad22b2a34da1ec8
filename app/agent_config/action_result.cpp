/*
 * Records an agent action's outcome with one PUT through the AI relay. The command handler packs
 * its arguments into a request record, which is written as JSON text and handed to relay_json,
 * whose reply or error goes back unchanged.
 */
#include "app/agent_config/action_result.h"

#include "app/agent_config/ai_relay.h"

namespace app::agent_config {

std::expected<nlohmann::json, identity::ChatHttpError> record_action_result(platform::App& app,
                                                                            const ActionResultRequest& result) {
  return relay_json(app,
                    {.method = "PUT",
                     .path = "/api/cloud/containers/wallet/action-result",
                     .body = base::json::write_text(result)},
                    EmptyReply::null);
}

std::expected<nlohmann::json, identity::ChatHttpError> chat_action_result(commands::Context context,
                                                                          std::string action_id,
                                                                          std::string thread_id, std::string status,
                                                                          std::optional<std::string> error) {
  // The braces fill ActionResultRequest by position. Its first three fields are strings, so a
  // swapped pair would still compile.
  return record_action_result(context.app, {std::move(action_id), std::move(thread_id), std::move(status),
                                            std::move(error)});
}

}  // namespace app::agent_config
