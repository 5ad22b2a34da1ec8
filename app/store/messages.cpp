/*
 * Stores chat messages and reads them back, with attachments and tool calls kept as JSON text in
 * single columns. A message is inserted with its basic columns first; its status and its rich
 * content are later updated by id, and an update that matches no row still succeeds. Reading runs
 * each row through one reader that depends on the column order of the query. The reader is strict
 * about column types and lenient about JSON that does not parse, so damage inside a JSON text
 * costs only that field.
 */
#include "app/store/messages.h"

#include <limits>

#include "app/store/internal/statements.h"

namespace app::store {

namespace {

// NULL for no attachments, so a plain text message needs no JSON.
std::optional<std::string> attachments_column(const std::vector<Attachment>& attachments) {
  if (attachments.empty()) return std::nullopt;
  return base::json::write_text(attachments);
}

// Text that is not a list of attachments reads as none: a damaged column must not hide
// the message itself.
std::vector<Attachment> attachments_of(const std::optional<std::string>& column) {
  if (!column) return {};
  auto list = base::json::read_text<std::vector<Attachment>>(*column);
  return list ? std::move(*list) : std::vector<Attachment>{};
}

// Absent, unreadable and empty lists all become none, which matches set_message_rich_content
// storing an empty list as NULL.
std::optional<std::vector<nlohmann::json>> tool_calls_of(const std::optional<std::string>& column) {
  if (!column) return std::nullopt;
  auto list = base::json::read_text<std::vector<nlohmann::json>>(*column);
  if (!list || list->empty()) return std::nullopt;
  return std::move(*list);
}

std::expected<Message, StoreError> read_message(const sqlite::Statement& row) {
  Message message;
  // The five required texts are columns 0 to 4 of the query, and this array must follow the same
  // order. Swapping two entries would compile and silently exchange their values.
  std::string* texts[] = {&message.id, &message.conversation_id, &message.role, &message.content, &message.status};
  int column = 0;
  for (std::string* text : texts) {
    auto value = row.column_text(column++);
    if (!value) return std::unexpected(std::move(value.error()));
    *text = std::move(*value);
  }
  auto created_at = row.column_int64(5);
  if (!created_at) return std::unexpected(std::move(created_at.error()));
  message.created_at = *created_at;
  auto error = row.column_optional_text(6);
  if (!error) return std::unexpected(std::move(error.error()));
  message.error = std::move(*error);
  auto attachments = row.column_optional_text(7);
  if (!attachments) return std::unexpected(std::move(attachments.error()));
  // Two layers of failure meet here: a column that cannot be read as text has already returned an
  // error above, while text that is not valid JSON for the list only yields an empty one.
  message.attachments = attachments_of(*attachments);
  auto thinking = row.column_optional_text(8);
  if (!thinking) return std::unexpected(std::move(thinking.error()));
  message.thinking = std::move(*thinking);
  auto duration = row.column_optional_int64(9);
  if (!duration) return std::unexpected(std::move(duration.error()));
  if (*duration) {
    // The column is signed and the field is not. Without this check a stored -1 would turn into
    // 18446744073709551615 milliseconds in the cast.
    if (**duration < 0) {
      return std::unexpected(StoreError{StoreError::Kind::invalid, 0, "column 9 (thinking_duration_ms): negative"});
    }
    message.thinking_duration_ms = static_cast<std::uint64_t>(**duration);
  }
  auto tool_calls = row.column_optional_text(10);
  if (!tool_calls) return std::unexpected(std::move(tool_calls.error()));
  message.tool_calls = tool_calls_of(*tool_calls);
  return message;
}

}  // namespace

std::expected<void, StoreError> add_message(sqlite::Connection& connection, const Message& message) {
  // Thinking, its duration and the tool calls are not among these columns, so they start as NULL
  // even when the message passed in carries them.
  if (auto inserted = internal::run(
          connection,
          "INSERT INTO message (id, conversation_id, role, content, status, created_at, error, attachments) "
          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
          message.id, message.conversation_id, message.role, message.content, message.status, message.created_at,
          message.error, attachments_column(message.attachments));
      !inserted) {
    // Returning before the second statement keeps the conversation's activity time unchanged when
    // no message was stored.
    return inserted;
  }
  // list_conversations sorts by this column, so this update is what moves the conversation within
  // the list.
  return internal::run(connection, "UPDATE conversation SET last_activity_at = ?2 WHERE id = ?1",
                       message.conversation_id, message.created_at);
}

std::expected<std::vector<Message>, StoreError> conversation_messages(sqlite::Connection& connection,
                                                                      std::string_view conversation_id) {
  // The eleven columns stand in the order read_message expects, 0 to 10; a new one belongs at the
  // end, with a matching read there. The index on conversation_id and created_at serves both the
  // filter and the sort.
  auto statement = internal::prepare_bound(
      connection,
      "SELECT id, conversation_id, role, content, status, created_at, error, attachments, thinking, "
      "thinking_duration_ms, tool_calls FROM message WHERE conversation_id = ?1 ORDER BY created_at ASC",
      conversation_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::collect(*statement, read_message);
}

std::expected<std::int64_t, StoreError> user_message_count(sqlite::Connection& connection,
                                                           std::string_view conversation_id) {
  // COUNT without GROUP BY gives one row even when nothing matches, so an unknown conversation
  // answers 0 and not an error.
  auto statement = internal::prepare_bound(
      connection, "SELECT COUNT(*) FROM message WHERE conversation_id = ?1 AND role = 'user'", conversation_id);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return internal::single_integer(*statement);
}

std::expected<void, StoreError> update_message_status(sqlite::Connection& connection, std::string_view message_id,
                                                      std::string_view status,
                                                      const std::optional<std::string>& content,
                                                      const std::optional<std::string>& error) {
  // A missing content binds NULL and COALESCE falls back to the stored text, while error is
  // assigned directly and a missing one overwrites the old value. Failing a half-streamed reply
  // with no content therefore keeps the part already saved. An empty string is not NULL and does
  // replace the text.
  return internal::run(connection,
                       "UPDATE message SET status = ?2, content = COALESCE(?3, content), error = ?4 WHERE id = ?1",
                       message_id, status, content, error);
}

std::expected<void, StoreError> set_message_rich_content(sqlite::Connection& connection, std::string_view message_id,
                                                         const std::optional<std::string>& thinking,
                                                         std::optional<std::uint64_t> thinking_duration_ms,
                                                         const std::optional<std::vector<nlohmann::json>>& tool_calls) {
  std::optional<std::int64_t> duration;
  if (thinking_duration_ms) {
    // The column holds at most 9223372036854775807. A larger value cast to signed would be stored
    // as negative, and read_message would then refuse the row, which fails the listing of its
    // whole conversation.
    if (*thinking_duration_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(StoreError{StoreError::Kind::invalid, 0, "thinking duration out of range"});
    }
    duration = static_cast<std::int64_t>(*thinking_duration_ms);
  }
  std::optional<std::string> tool_calls_text;
  if (tool_calls && !tool_calls->empty()) tool_calls_text = base::json::write_text(*tool_calls);
  // All three columns are written on each call, so leaving out one value clears what was stored
  // for it; pass the full set each time.
  return internal::run(connection,
                       "UPDATE message SET thinking = ?2, thinking_duration_ms = ?3, tool_calls = ?4 WHERE id = ?1",
                       message_id, thinking, duration, tool_calls_text);
}

std::expected<std::int64_t, StoreError> mark_interrupted(sqlite::Connection& connection) {
  // The filter looks at status alone, across all conversations, so a reply still in progress would
  // be marked as well. Call this before new replies begin.
  auto statement = connection.prepare(
      "UPDATE message SET status = 'failed', error = 'interrupted' WHERE status IN ('sending','streaming')");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto ran = statement->run(); !ran) return std::unexpected(std::move(ran.error()));
  // The count belongs to the latest writing statement on the connection, so nothing else may run
  // between the update and this read.
  return connection.changes();
}

}  // namespace app::store
