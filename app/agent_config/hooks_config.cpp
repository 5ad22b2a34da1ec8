/*
 * Reads and switches the hooks setting through the shared container helpers, on one path for both,
 * and answers the record the container returns.
 */
#include "app/agent_config/hooks_config.h"

#include "app/agent_config/container_call.h"

namespace app::agent_config {

namespace {

constexpr std::string_view kHooksPath = "/api/hooks/config";

}  // namespace

std::expected<HooksConfig, identity::ChatHttpError> chat_hooks_get_config(commands::Context context) {
  return get_container_config<HooksConfig>(context.app, kHooksPath);
}

std::expected<HooksConfig, identity::ChatHttpError> chat_hooks_set_config(commands::Context context, bool enabled) {
  // HooksConfig serves as update and reply alike, so a field added to it would also be sent here.
  return put_container_config<HooksConfig>(context.app, kHooksPath, HooksConfig{enabled});
}

}  // namespace app::agent_config
