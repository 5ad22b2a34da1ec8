#include "app/agent_config/hooks_config.h"

#include "app/agent_config/container_call.h"

namespace app::agent_config {

namespace {

constexpr std::string_view kPath = "/api/hooks/config";

}  // namespace

std::expected<HooksConfig, identity::ChatHttpError> get_hooks_config(const std::string& access_token,
                                                                     const std::string& container_id) {
  return container_request<HooksConfig>(access_token, container_id,
                                        {.method = "GET", .path = std::string(kPath), .body = {}});
}

std::expected<HooksConfig, identity::ChatHttpError> set_hooks_config(const std::string& access_token,
                                                                     const std::string& container_id,
                                                                     const HooksConfig& config) {
  return container_request<HooksConfig>(
      access_token, container_id,
      {.method = "PUT", .path = std::string(kPath), .body = base::json::write_text(config)});
}

std::expected<HooksConfig, identity::ChatHttpError> chat_hooks_get_config(commands::Context context) {
  return container_call(context.app, get_hooks_config);
}

std::expected<HooksConfig, identity::ChatHttpError> chat_hooks_set_config(commands::Context context, bool enabled) {
  return container_call(context.app, [config = HooksConfig{enabled}](const std::string& token,
                                                                     const std::string& container_id) {
    return set_hooks_config(token, container_id, config);
  });
}

}  // namespace app::agent_config
