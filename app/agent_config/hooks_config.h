// Whether the user's hooks (own checks run at key moments to block, rewrite or warn) are
// on, held in the user's container. The same record is the change's body and the reply.
#pragma once

#include <expected>
#include <string>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "base/json_record.h"

namespace app::agent_config {

struct HooksConfig {
  bool enabled = false;
};
constexpr auto json_record(base::json::For<HooksConfig>) {
  using base::json::field;
  return base::json::record<HooksConfig>("HooksConfig", field<&HooksConfig::enabled>("enabled").or_default());
}

std::expected<HooksConfig, identity::ChatHttpError> chat_hooks_get_config(commands::Context context);
std::expected<HooksConfig, identity::ChatHttpError> chat_hooks_set_config(commands::Context context, bool enabled);

}  // namespace app::agent_config
