// Agent configuration.
#include "app/agent_config/action_result.h"
#include "app/agent_config/advisor_config.h"
#include "app/agent_config/agent_channels.h"
#include "app/agent_config/env_vars.h"
#include "app/agent_config/executor_config.h"
#include "app/agent_config/hooks_config.h"
#include "app/commands/tables.h"
#include "app/identity/profile_command.h"

namespace app::commands {

// Builds the agent configuration rows of the command table, all of them asynchronous and wrapped
// in service_call. The dispatcher therefore moves each invocation into a task and returns to the
// main thread at once, and the task sends the answer when the function returns or throws. The
// owner tag follows the table and not the namespace: chat_user_profile comes from identity but is
// listed here.
std::vector<Entry> agent_config_commands() {
  namespace ac = agent_config;
  // The key given to in_url repeats one from the row's own argument list, so renaming keys in
  // chat_env_get means changing both places. chat_env_put sends envVars without that mark. The
  // setters for the advisor, the executor and the hooks share the single key enabled, while their
  // getters take no arguments.
  return {
      service_call(async_command<&ac::chat_action_result>("chat_action_result", Owner::agent_config,
                                                          {"actionId", "threadId", "status", "error"})),
      service_call(async_command<&ac::chat_advisor_get_config>("chat_advisor_get_config", Owner::agent_config)),
      service_call(async_command<&ac::chat_advisor_set_config>("chat_advisor_set_config",
                                                               Owner::agent_config, {"enabled"})),
      in_url({"keys"}, service_call(async_command<&ac::chat_env_get>("chat_env_get", Owner::agent_config, {"keys"}))),
      service_call(async_command<&ac::chat_env_put>("chat_env_put", Owner::agent_config, {"envVars"})),
      service_call(async_command<&ac::chat_executor_get_config>("chat_executor_get_config", Owner::agent_config)),
      service_call(async_command<&ac::chat_executor_set_config>("chat_executor_set_config",
                                                                Owner::agent_config, {"enabled"})),
      service_call(async_command<&ac::chat_feishu_app>("chat_feishu_app", Owner::agent_config)),
      service_call(async_command<&ac::chat_hooks_get_config>("chat_hooks_get_config", Owner::agent_config)),
      service_call(async_command<&ac::chat_hooks_set_config>("chat_hooks_set_config",
                                                             Owner::agent_config, {"enabled"})),
      service_call(async_command<&ac::chat_telegram_bot>("chat_telegram_bot", Owner::agent_config)),
      service_call(async_command<&ac::chat_update_agent_settings>("chat_update_agent_settings",
                                                                  Owner::agent_config, {"body"})),
      service_call(async_command<&identity::chat_user_profile>("chat_user_profile", Owner::agent_config)),
      service_call(async_command<&ac::chat_wechat_connection>("chat_wechat_connection", Owner::agent_config)),
  };
}

}  // namespace app::commands
