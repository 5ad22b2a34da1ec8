// The local message table and the message record the page receives, whether it came
// from this table or from the service's message list. The caller of every statement
// function holds the store's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/store/sqlite.h"
#include "app/store/store_error.h"
#include "base/json_record.h"

namespace app::store {

struct Attachment {
  std::string path;        // absolute local path
  std::string media_type;  // "image/png", …

  bool operator==(const Attachment&) const = default;
};
constexpr auto json_record(base::json::For<Attachment>) {
  using base::json::field;
  return base::json::record<Attachment>("Attachment", field<&Attachment::path>("path"),
                                        field<&Attachment::media_type>("media_type"));
}

// `role` is "user" or "agent"; `status` one of "sending", "streaming", "complete",
// "incomplete", "failed" (the table's check refuses anything else). The fields after
// `attachments` are the reply's rich content; those without a column only ever come
// from the service's messages.
struct Message {
  std::string id;
  std::string conversation_id;
  std::string role;
  std::string content;
  std::string status;
  std::int64_t created_at = 0;  // Unix milliseconds
  std::optional<std::string> error;
  std::vector<Attachment> attachments;
  std::optional<std::vector<nlohmann::json>> actions;
  std::optional<std::string> thinking;
  std::optional<std::string> thinking_raw;
  std::optional<std::uint64_t> thinking_duration_ms;
  std::optional<std::vector<nlohmann::json>> tool_calls;
  std::optional<nlohmann::json> usage;
  std::optional<std::string> model;
  std::optional<bool> is_push;
  std::optional<std::string> push_type;
  std::optional<std::string> task_label;
  std::optional<std::string> task_run_id;
  std::optional<std::string> task_status;
  std::optional<std::string> push_title;
  std::optional<std::vector<nlohmann::json>> spawned_tasks;
  std::optional<std::vector<nlohmann::json>> file_blocks;

  bool operator==(const Message&) const = default;
};
constexpr auto json_record(base::json::For<Message>) {
  using base::json::field;
  using M = Message;
  return base::json::record<M>(
      "Message", field<&M::id>("id"), field<&M::conversation_id>("conversation_id"), field<&M::role>("role"),
      field<&M::content>("content"), field<&M::status>("status"), field<&M::created_at>("created_at"),
      field<&M::error>("error"), field<&M::attachments>("attachments").or_default(),
      field<&M::actions>("actions").omit_if_none(), field<&M::thinking>("thinking").omit_if_none(),
      field<&M::thinking_raw>("thinkingRaw").omit_if_none(),
      field<&M::thinking_duration_ms>("thinkingDurationMs").omit_if_none(),
      field<&M::tool_calls>("toolCalls").omit_if_none(), field<&M::usage>("usage").omit_if_none(),
      field<&M::model>("model").omit_if_none(), field<&M::is_push>("isPush").omit_if_none(),
      field<&M::push_type>("pushType").omit_if_none(), field<&M::task_label>("taskLabel").omit_if_none(),
      field<&M::task_run_id>("taskRunId").omit_if_none(), field<&M::task_status>("taskStatus").omit_if_none(),
      field<&M::push_title>("pushTitle").omit_if_none(), field<&M::spawned_tasks>("spawnedTasks").omit_if_none(),
      field<&M::file_blocks>("fileBlocks").omit_if_none());
}

// Stores the message's columns up to `attachments` (the rich content has its own
// setter), then moves its conversation's activity time to the message's `created_at`.
// The two statements run without a transaction: a failed update leaves the message.
std::expected<void, StoreError> add_message(sqlite::Connection& connection, const Message& message);

// The messages of one conversation, oldest first. Unreadable `attachments` or
// `tool_calls` texts read as none; a column of another type fails the call.
std::expected<std::vector<Message>, StoreError> conversation_messages(sqlite::Connection& connection,
                                                                      std::string_view conversation_id);

std::expected<std::int64_t, StoreError> user_message_count(sqlite::Connection& connection,
                                                           std::string_view conversation_id);

// A reply's end: `content` none keeps the stored text; `error` none clears it.
std::expected<void, StoreError> update_message_status(sqlite::Connection& connection, std::string_view message_id,
                                                      std::string_view status,
                                                      const std::optional<std::string>& content,
                                                      const std::optional<std::string>& error);

// An empty tool-call list is stored as none.
std::expected<void, StoreError> set_message_rich_content(sqlite::Connection& connection, std::string_view message_id,
                                                         const std::optional<std::string>& thinking,
                                                         std::optional<std::uint64_t> thinking_duration_ms,
                                                         const std::optional<std::vector<nlohmann::json>>& tool_calls);

// Replies a previous run left unfinished ("sending" or "streaming") become "failed" with
// the error "interrupted"; their content stays. Answers how many rows changed.
std::expected<std::int64_t, StoreError> mark_interrupted(sqlite::Connection& connection);

}  // namespace app::store
