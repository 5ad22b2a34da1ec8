// The page's thirteen thread-service commands. Each reads its arguments, runs its
// request inside call_with_refresh (one refresh and one retry after a 401; the expiry
// steps when no session can be had) and answers the result or the ChatHttpError record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/identity/chat_http_error.h"
#include "app/store/conversations.h"
#include "app/store/messages.h"
#include "app/threads/search_records.h"

namespace app::threads {

using identity::ChatHttpError;

// The first page of the user's threads (limit 100), in the service's order.
std::expected<std::vector<store::Conversation>, ChatHttpError> chat_threads_list(commands::Context context);
std::expected<store::Conversation, ChatHttpError> chat_thread_create(commands::Context context,
                                                                     std::string thread_id,
                                                                     std::optional<std::string> title);
std::expected<void, ChatHttpError> chat_thread_rename(commands::Context context, std::string id, std::string title);
std::expected<void, ChatHttpError> chat_thread_delete(commands::Context context, std::string id);
std::expected<void, ChatHttpError> chat_thread_pin(commands::Context context, std::string id, bool pinned);
std::expected<SearchResponse, ChatHttpError> chat_threads_search(commands::Context context, std::string q,
                                                                 std::optional<std::int64_t> limit,
                                                                 std::optional<std::int64_t> offset);

// A thread's last 100 messages as the application's Message records. It and the run
// status leave a record in the chat debug log ("load", "runs_probe") on every call whose
// arguments were read, whatever happens after.
std::expected<std::vector<store::Message>, ChatHttpError> chat_messages_list(commands::Context context,
                                                                             std::string id);
// These answer the service's reply as it came (objects with sorted keys).
std::expected<nlohmann::json, ChatHttpError> chat_message_hide_for_regenerate(commands::Context context,
                                                                              std::string thread_id,
                                                                              std::string message_id);
std::expected<nlohmann::json, ChatHttpError> chat_message_share_create(commands::Context context,
                                                                       std::string thread_id,
                                                                       std::string message_id);
std::expected<nlohmann::json, ChatHttpError> chat_feedback_batch_query(commands::Context context,
                                                                       std::string thread_id,
                                                                       std::vector<std::string> message_ids);
std::expected<nlohmann::json, ChatHttpError> chat_feedback_delete(commands::Context context, std::string thread_id,
                                                                  std::string message_id);
std::expected<nlohmann::json, ChatHttpError> chat_feedback_upsert(commands::Context context, std::string thread_id,
                                                                  std::string message_id, std::string feedback_type,
                                                                  std::optional<nlohmann::json> extra_data);
std::expected<nlohmann::json, ChatHttpError> chat_runs_get(commands::Context context, std::string thread_id);

}  // namespace app::threads
