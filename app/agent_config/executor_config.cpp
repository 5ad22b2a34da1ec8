#include "app/agent_config/executor_config.h"

#include "app/agent_config/container_call.h"

namespace app::agent_config {

namespace {

constexpr std::string_view kPath = "/api/executor/config";

}  // namespace

std::expected<ExecutorConfig, identity::ChatHttpError> get_executor_config(const std::string& access_token,
                                                                           const std::string& container_id) {
  return container_request<ExecutorConfig>(access_token, container_id,
                                           {.method = "GET", .path = std::string(kPath), .body = {}});
}

std::expected<ExecutorConfig, identity::ChatHttpError> set_executor_config(const std::string& access_token,
                                                                           const std::string& container_id,
                                                                           const ExecutorConfigUpdate& update) {
  return container_request<ExecutorConfig>(
      access_token, container_id,
      {.method = "PUT", .path = std::string(kPath), .body = base::json::write_text(update)});
}

std::expected<ExecutorConfig, identity::ChatHttpError> chat_executor_get_config(commands::Context context) {
  return container_call(context.app, get_executor_config);
}

std::expected<ExecutorConfig, identity::ChatHttpError> chat_executor_set_config(commands::Context context,
                                                                                bool enabled) {
  return container_call(context.app, [update = ExecutorConfigUpdate{enabled, {}}](const std::string& token,
                                                                                const std::string& container_id) {
    return set_executor_config(token, container_id, update);
  });
}

}  // namespace app::agent_config
