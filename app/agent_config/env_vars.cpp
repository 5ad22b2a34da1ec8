/*
 * Reads and stores environment variables in the user's container. Both directions build their path
 * or body first and then send it through container_call. The store command checks the names before
 * that, so a refused name costs no request; update_env_vars itself checks nothing.
 */
#include "app/agent_config/env_vars.h"

#include "app/agent_config/container_call.h"
#include "app/commands/arguments.h"
#include "base/control_text.h"
#include "base/go_format.h"
#include "base/percent.h"

namespace app::agent_config {

namespace {

// A process environment holds NAME=value texts, each ended by a NUL: a name that is
// empty, holds "=" or a control character cannot be one. Such a name is refused before
// the service is asked, since it would answer it as stored.
std::optional<std::string> bad_name(const std::string& name) {
  // The name is quoted in the text, so an empty one or one with control characters still shows up
  // in the message.
  const auto refused = [&](std::string_view why) {
    return "invalid value: " + base::go::quote(name) + " is not an environment variable name: " + std::string(why);
  };
  if (name.empty()) return refused("it is empty");
  if (name.find('=') != std::string::npos) return refused("it holds \"=\"");
  if (base::control_text::first_control(name)) return refused("it holds a control character");
  return std::nullopt;
}

}  // namespace

std::expected<GetEnvResponse, identity::ChatHttpError> get_env_vars(platform::App& app,
                                                                    const std::optional<std::string>& keys) {
  std::string path = "/api/env";
  // Absent and empty keys both give the bare path. A list such as A,B goes out as one keys value,
  // not as two parameters.
  if (keys && !keys->empty()) path += "?" + base::percent::build_query({{"keys", *keys}});
  // The callback may run twice, so it copies path into each request and leaves the original
  // intact.
  return container_call(app, [&](const std::string& token, const std::string& container_id) {
    return container_request<GetEnvResponse>(token, container_id, {.method = "GET", .path = path, .body = {}});
  });
}

std::expected<UpdateEnvResponse, identity::ChatHttpError> update_env_vars(
    platform::App& app, const std::map<std::string, std::string>& env_vars) {
  // Written once, outside the callback, so a second attempt sends the same bytes.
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

platform::Answer chat_env_put(commands::Context context, std::map<std::string, std::string> env_vars) {
  // One bad name refuses the whole map. The map is sorted, so the name reported is the first bad
  // one in key order. An empty map passes and is still sent.
  for (const auto& entry : env_vars) {
    if (auto why = bad_name(entry.first)) {
      return std::unexpected(platform::Json(commands::invalid_args(context.command, "envVars", *why)));
    }
  }
  return commands::to_answer(update_env_vars(context.app, env_vars));
}

}  // namespace app::agent_config
