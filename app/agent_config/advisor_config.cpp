#include "app/agent_config/advisor_config.h"

#include "app/agent_config/container_call.h"

namespace app::agent_config {

namespace {

constexpr std::string_view kPath = "/api/advisor/config";

}  // namespace

std::expected<AdvisorConfig, identity::ChatHttpError> get_advisor_config(const std::string& access_token,
                                                                         const std::string& container_id) {
  return container_request<AdvisorConfig>(access_token, container_id,
                                          {.method = "GET", .path = std::string(kPath), .body = {}});
}

std::expected<AdvisorConfig, identity::ChatHttpError> set_advisor_config(const std::string& access_token,
                                                                         const std::string& container_id,
                                                                         const AdvisorConfigUpdate& update) {
  return container_request<AdvisorConfig>(
      access_token, container_id,
      {.method = "PUT", .path = std::string(kPath), .body = base::json::write_text(update)});
}

std::expected<AdvisorConfig, identity::ChatHttpError> chat_advisor_get_config(commands::Context context) {
  return container_call(context.app, get_advisor_config);
}

std::expected<AdvisorConfig, identity::ChatHttpError> chat_advisor_set_config(commands::Context context,
                                                                              bool enabled) {
  return container_call(context.app, [update = AdvisorConfigUpdate{enabled, {}}](const std::string& token,
                                                                               const std::string& container_id) {
    return set_advisor_config(token, container_id, update);
  });
}

}  // namespace app::agent_config
