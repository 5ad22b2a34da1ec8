// One backend call on a rendered prompt, by the agent's configured backend.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/bot/agent_config.h"
#include "cli/bot/backend_process.h"
#include "cli/bot/call_context.h"

namespace tool::bot {

// The chat-completions endpoint the openai backend posts to; the local stand-in's when
// KESTRELON_DEV_SERVICE is set.
std::string chat_completions_url();

// The program a program-backed backend runs; none for plain, kestrelon and unknown
// names (the error says which).
std::expected<BackendProgram, std::string> backend_program(const Config& config, std::string_view prompt);

std::expected<std::string, std::string> invoke_backend(const CallContext& context, const Config& config,
                                                       std::string_view prompt);

}  // namespace tool::bot
