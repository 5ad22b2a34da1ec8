// The local conversation table and the record the page receives for a conversation,
// whether it came from this table or from the service's thread list. The caller of
// every statement function holds the store's lock.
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

struct Conversation {
  std::string id;
  std::string title;
  std::int64_t created_at = 0;        // Unix milliseconds
  std::int64_t last_activity_at = 0;  // Unix milliseconds
  bool is_pinned = false;             // only a service thread can be pinned
  std::optional<std::int64_t> pinned_at;
  std::optional<nlohmann::json> metadata;  // the service's, unexamined

  bool operator==(const Conversation&) const = default;
};
constexpr auto json_record(base::json::For<Conversation>) {
  using base::json::field;
  return base::json::record<Conversation>(
      "Conversation", field<&Conversation::id>("id"), field<&Conversation::title>("title"),
      field<&Conversation::created_at>("created_at"), field<&Conversation::last_activity_at>("last_activity_at"),
      field<&Conversation::is_pinned>("is_pinned").or_default(), field<&Conversation::pinned_at>("pinned_at"),
      field<&Conversation::metadata>("metadata").omit_if_none());
}

// Conversations not marked deleted, most recently active first.
std::expected<std::vector<Conversation>, StoreError> list_conversations(sqlite::Connection& connection);

// Inserts the row unless the id exists (an existing row, title included, stays as it is)
// and answers the row as stored.
std::expected<Conversation, StoreError> create_conversation(sqlite::Connection& connection, std::string_view id,
                                                            std::string_view title, std::int64_t now_ms);

// No row of that id is no error.
std::expected<void, StoreError> rename_conversation(sqlite::Connection& connection, std::string_view id,
                                                    std::string_view title);

// Its messages go with it (the foreign key cascades); an unknown id is no error.
std::expected<void, StoreError> delete_conversation(sqlite::Connection& connection, std::string_view id);

// The title a conversation gets from its first user message: the first line that is not
// blank, trimmed, cut to 40 characters with "…" after a longer one; empty when no line
// has text.
std::string title_from_text(std::string_view text);

}  // namespace app::store
