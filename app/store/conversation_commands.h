// The page's commands on the local conversation and message tables. Each holds the
// store's lock for its whole work; a database error or a poisoned lock answers a
// CliError of kind parse with the error's text.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/tool/cli_error.h"
#include "app/store/conversations.h"
#include "app/store/messages.h"

namespace app::store {

std::expected<std::vector<Conversation>, tool::CliError> conversation_list(std::shared_ptr<AppState> state);
// A new conversation with a fresh version 4 UUID and the current time.
std::expected<Conversation, tool::CliError> conversation_create(std::string title, std::shared_ptr<AppState> state);
std::expected<void, tool::CliError> conversation_delete(std::string id, std::shared_ptr<AppState> state);
std::expected<void, tool::CliError> conversation_rename(std::string id, std::string title,
                                                       std::shared_ptr<AppState> state);
std::expected<std::vector<Message>, tool::CliError> conversation_messages_command(std::string id,
                                                                                 std::shared_ptr<AppState> state);

}  // namespace app::store
