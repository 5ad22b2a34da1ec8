/*
 * Reads and switches the advisor record through the shared container helpers, on one path for
 * both, so each call answers the record as the container returns it.
 */
#include "app/agent_config/advisor_config.h"

#include "app/agent_config/container_call.h"

namespace app::agent_config {

namespace {

constexpr std::string_view kAdvisorPath = "/api/advisor/config";

}  // namespace

std::expected<AdvisorConfig, identity::ChatHttpError> chat_advisor_get_config(commands::Context context) {
  return get_container_config<AdvisorConfig>(context.app, kAdvisorPath);
}

std::expected<AdvisorConfig, identity::ChatHttpError> chat_advisor_set_config(commands::Context context, bool enabled) {
  // The empty braces leave model unset, so the body carries enabled alone.
  return put_container_config<AdvisorConfig>(context.app, kAdvisorPath, AdvisorConfigUpdate{enabled, {}});
}

}  // namespace app::agent_config
