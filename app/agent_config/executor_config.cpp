/*
 * Reads and switches the executor record through the shared container helpers, on one path for
 * both, so each call answers the record as the container returns it.
 */
#include "app/agent_config/executor_config.h"

#include "app/agent_config/container_call.h"

namespace app::agent_config {

namespace {

constexpr std::string_view kExecutorPath = "/api/executor/config";

}  // namespace

std::expected<ExecutorConfig, identity::ChatHttpError> chat_executor_get_config(commands::Context context) {
  return get_container_config<ExecutorConfig>(context.app, kExecutorPath);
}

std::expected<ExecutorConfig, identity::ChatHttpError> chat_executor_set_config(commands::Context context, bool enabled) {
  // The empty braces leave models unset, so the body carries enabled alone.
  return put_container_config<ExecutorConfig>(context.app, kExecutorPath, ExecutorConfigUpdate{enabled, {}});
}

}  // namespace app::agent_config
