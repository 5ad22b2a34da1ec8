/*
 * Reads and writes conversation rows through prepared statements, and derives a title from message
 * text. Both queries name the same four columns in the same order, because one row reader takes
 * them by position. A failed step ends the function with that step's StoreError. No transaction is
 * opened here, so the lock the caller holds is what keeps an insert and the read after it
 * together.
 */
#include "app/store/conversations.h"

#include "app/tool/cli_error.h"
#include "app/store/internal/statements.h"
#include "base/utf8.h"

namespace app::store {

namespace {

constexpr std::size_t kTitleChars = 40;

// Positions are 0 id, 1 title, 2 created_at and 3 last_activity_at, so a SELECT read through here
// must keep that order. The pin fields and metadata stay at their defaults, as the table has no
// columns for them.
std::expected<Conversation, StoreError> read_conversation(const sqlite::Statement& row) {
  auto id = row.column_text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto title = row.column_text(1);
  if (!title) return std::unexpected(std::move(title.error()));
  auto created_at = row.column_int64(2);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  auto last_activity_at = row.column_int64(3);
  if (!last_activity_at) return std::unexpected(std::move(last_activity_at.error()));
  return Conversation{.id = std::move(*id),
                      .title = std::move(*title),
                      .created_at = *created_at,
                      .last_activity_at = *last_activity_at};
}

}  // namespace

std::expected<std::vector<Conversation>, StoreError> list_conversations(sqlite::Connection& connection) {
  auto statement = connection.prepare(
      "SELECT id, title, created_at, last_activity_at FROM conversation WHERE deleted_at IS NULL "
      "ORDER BY last_activity_at DESC");
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(*statement, read_conversation);
}

std::expected<Conversation, StoreError> create_conversation(sqlite::Connection& connection, std::string_view id,
                                                            std::string_view title, std::int64_t now_ms) {
  // One bound now_ms fills both times through ?3. A duplicate id inserts nothing and still
  // succeeds, so the answer is read back from the table instead of being built from the arguments.
  if (auto inserted = internal::run(
          connection,
          "INSERT OR IGNORE INTO conversation (id, title, created_at, last_activity_at) VALUES (?1, ?2, ?3, ?3)", id,
          title, now_ms);
      !inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  auto select = internal::prepare_bound(
      connection, "SELECT id, title, created_at, last_activity_at FROM conversation WHERE id = ?1", id);
  if (!select) return std::unexpected(std::move(select.error()));
  auto row = select->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // An ignored insert reports no error, so a missing row has to be caught before its columns are
  // read.
  if (!*row) return std::unexpected(StoreError{StoreError::Kind::invalid, 0, "conversation row not found after insert"});
  return read_conversation(*select);
}

std::expected<void, StoreError> rename_conversation(sqlite::Connection& connection, std::string_view id,
                                                    std::string_view title) {
  return internal::run(connection, "UPDATE conversation SET title = ?2 WHERE id = ?1", id, title);
}

std::expected<void, StoreError> delete_conversation(sqlite::Connection& connection, std::string_view id) {
  // The row itself is removed, without use of deleted_at. SQLite acts on the cascade to messages
  // only while foreign key enforcement is on for the connection.
  return internal::run(connection, "DELETE FROM conversation WHERE id = ?1", id);
}

std::string title_from_text(std::string_view text) {
  while (true) {
    const std::size_t end = text.find('\n');
    // On the last line end is npos, and substr then takes all that is left.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = tool::trim_white_space(line);
    if (!trimmed.empty()) {
      std::string title(base::utf8::truncate_chars(trimmed, kTitleChars));
      // Both sizes are bytes of the same text, so a smaller one means characters were cut: a
      // 45-character line gives 40 characters and the ellipsis, while one of exactly 40 stays as
      // it is.
      if (title.size() < trimmed.size()) title += "\u2026";
      return title;
    }
    if (end == std::string_view::npos) return {};
    // Steps past the newline too. For "  \r\nHello" the first pass sees only blanks, and the
    // second returns "Hello".
    text.remove_prefix(end + 1);
  }
}

}  // namespace app::store
