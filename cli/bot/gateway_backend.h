// The "kestrelon" backend: the user's own cloud agent through the agent gateway of the
// saved login, the reply collected (not streamed) in the dated default thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/bot/call_context.h"

namespace tool::bot {

std::expected<std::string, std::string> ask_cloud_agent(const CallContext& context, std::string_view model,
                                                        std::string_view prompt);

}  // namespace tool::bot
