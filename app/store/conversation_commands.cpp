/*
 * Answers the page's conversation commands, each by running one store function on the store's
 * connection. under_lock is their common path: it passes the lambda to with_connection and turns a
 * store error into a CliError, so a command adds little beyond its arguments. The commands keep no
 * state of their own and work on the AppState they are given.
 */
#include "app/store/conversation_commands.h"

#include "base/time.h"
#include "base/uuid.h"

namespace app::store {

namespace {

// The store's answer with its error as the page's CliError.
template <class Fn>
auto under_lock(const std::shared_ptr<AppState>& state, Fn&& fn)
    -> std::expected<typename std::invoke_result_t<Fn, sqlite::Connection&>::value_type, tool::CliError> {
  // The lambda's result type sets the answer's: its value type is kept and only the error type
  // changes.
  auto result = state->store->with_connection(std::forward<Fn>(fn));
  if (!result) return std::unexpected(tool::CliError::parse(std::move(result.error().message)));
  // A void result has no value to move, so the other branch would not compile for it; the empty
  // braces make a successful answer. Delete and rename come through here.
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

std::expected<std::vector<Conversation>, tool::CliError> conversation_list(std::shared_ptr<AppState> state) {
  return under_lock(state, [](sqlite::Connection& connection) { return list_conversations(connection); });
}

std::expected<Conversation, tool::CliError> conversation_create(std::string title, std::shared_ptr<AppState> state) {
  return under_lock(state, [&](sqlite::Connection& connection) {
    // Id and time are taken when the store calls the lambda, not when the command arrives, so a
    // wait for the connection does not date the conversation too early.
    return create_conversation(connection, base::uuid_v4(), title, base::time::now_ms());
  });
}

std::expected<void, tool::CliError> conversation_delete(std::string id, std::shared_ptr<AppState> state) {
  return under_lock(state, [&](sqlite::Connection& connection) { return delete_conversation(connection, id); });
}

std::expected<void, tool::CliError> conversation_rename(std::string id, std::string title,
                                                       std::shared_ptr<AppState> state) {
  return under_lock(state,
                    [&](sqlite::Connection& connection) { return rename_conversation(connection, id, title); });
}

std::expected<std::vector<Message>, tool::CliError> conversation_messages_command(std::string id,
                                                                                 std::shared_ptr<AppState> state) {
  return under_lock(state, [&](sqlite::Connection& connection) { return conversation_messages(connection, id); });
}

}  // namespace app::store
