// The cloud agent's environment variables, held in the user's container. The page learns
// only whether each is set and a masked form for display; a value travels once, in the
// body of the store request. Values are secrets: nothing here logs, keeps or quotes them.
// Records keep the service's snake_case keys toward the page too.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::agent_config {

struct EnvVarStatus {
  std::string key;
  bool set = false;
  std::optional<std::string> masked_value;
};
constexpr auto json_record(base::json::For<EnvVarStatus>) {
  using base::json::field;
  using T = EnvVarStatus;
  return base::json::record<T>("EnvVarStatus", field<&T::key>("key").or_default(), field<&T::set>("set").or_default(),
                               field<&T::masked_value>("masked_value"));
}

struct GetEnvResponse {
  std::vector<EnvVarStatus> env_vars;
};
constexpr auto json_record(base::json::For<GetEnvResponse>) {
  using base::json::field;
  return base::json::record<GetEnvResponse>("GetEnvResponse", field<&GetEnvResponse::env_vars>("env_vars").or_default());
}

struct UpdateEnvRequest {
  std::map<std::string, std::string> env_vars;
};
constexpr auto json_record(base::json::For<UpdateEnvRequest>) {
  using base::json::field;
  return base::json::record<UpdateEnvRequest>("UpdateEnvRequest", field<&UpdateEnvRequest::env_vars>("env_vars"));
}

struct UpdateEnvResponse {
  std::string status;
  std::vector<std::string> updated_keys;
};
constexpr auto json_record(base::json::For<UpdateEnvResponse>) {
  using base::json::field;
  using T = UpdateEnvResponse;
  return base::json::record<T>("UpdateEnvResponse", field<&T::status>("status").or_default(),
                               field<&T::updated_keys>("updated_keys").or_default());
}

// GET /api/env, with "?keys=" and the whole keys text urlencoded when it is not empty
// (the service splits the commas itself).
std::expected<GetEnvResponse, identity::ChatHttpError> get_env_vars(platform::App& app,
                                                                    const std::optional<std::string>& keys);
// PUT /api/env with exactly the entries given.
std::expected<UpdateEnvResponse, identity::ChatHttpError> update_env_vars(
    platform::App& app, const std::map<std::string, std::string>& env_vars);

std::expected<GetEnvResponse, identity::ChatHttpError> chat_env_get(commands::Context context,
                                                                    std::optional<std::string> keys);
// A name that cannot be an environment variable is refused with the argument reader's
// text, naming it; nothing is sent.
platform::Answer chat_env_put(commands::Context context, std::map<std::string, std::string> env_vars);

}  // namespace app::agent_config
