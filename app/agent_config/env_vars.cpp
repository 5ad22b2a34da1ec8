#include "app/agent_config/env_vars.h"

#include "app/agent_config/container_call.h"
#include "base/percent.h"

namespace app::agent_config {

std::expected<GetEnvResponse, identity::ChatHttpError> get_env_vars(platform::App& app,
                                                                    const std::optional<std::string>& keys) {
  std::string path = "/api/env";
  if (keys && !keys->empty()) path += "?" + base::percent::build_query({{"keys", *keys}});
  return container_call(app, [&](const std::string& token, const std::string& container_id) {
    return container_request<GetEnvResponse>(token, container_id, {.method = "GET", .path = path, .body = {}});
  });
}

std::expected<UpdateEnvResponse, identity::ChatHttpError> update_env_vars(
    platform::App& app, const std::map<std::string, std::string>& env_vars) {
  const std::string body = base::json::write_text(UpdateEnvRequest{env_vars});
  return container_call(app, [&](const std::string& token, const std::string& container_id) {
    return container_request<UpdateEnvResponse>(token, container_id,
                                                {.method = "PUT", .path = "/api/env", .body = body});
  });
}

std::expected<GetEnvResponse, identity::ChatHttpError> chat_env_get(commands::Context context,
                                                                    std::optional<std::string> keys) {
  return get_env_vars(context.app, keys);
}

std::expected<UpdateEnvResponse, identity::ChatHttpError> chat_env_put(commands::Context context,
                                                                       std::map<std::string, std::string> env_vars) {
  return update_env_vars(context.app, env_vars);
}

}  // namespace app::agent_config
