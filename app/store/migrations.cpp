/*
 * Brings a database's schema up to date by running numbered SQL batches. The apply function makes
 * sure the record table exists, reads the highest version in it, refuses a file that is ahead of
 * the given list, and hands each later migration to run_one, which commits the batch and its
 * record together. Only the recorded version decides what runs, so editing a batch changes nothing
 * in files that are already past it; a schema change needs a new entry with a higher version.
 */
#include "app/store/migrations.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/log_targets.h"
#include "base/log.h"

namespace app::store {
namespace {

// The status check here does not yet allow 'incomplete'; version 4 adds it. The two indexes match
// how the rows are read: messages by conversation in time order, and conversations by latest
// activity.
constexpr std::string_view conversations_sql = R"sql(
-- Local chat turns: a conversation and its messages, newest activity first.
CREATE TABLE IF NOT EXISTS conversation (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_activity_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE TABLE IF NOT EXISTS message (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversation(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user', 'agent')),
  content TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('sending','streaming','complete','failed')),
  created_at INTEGER NOT NULL,
  error TEXT
);
CREATE INDEX IF NOT EXISTS idx_message_conversation ON message(conversation_id, created_at);
CREATE INDEX IF NOT EXISTS idx_conversation_activity ON conversation(last_activity_at DESC);
)sql";

// The two-part primary key lets the same relative path occur in several folders, but only once in
// each.
constexpr std::string_view sync_sql = R"sql(
-- Folders kept in step with the cloud agent, and what was last pushed of each file.
CREATE TABLE IF NOT EXISTS sync_folder (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_file (
  folder_id TEXT NOT NULL REFERENCES sync_folder(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  last_pushed_at INTEGER,
  last_error TEXT,
  PRIMARY KEY (folder_id, rel_path)
);
CREATE INDEX IF NOT EXISTS idx_sync_file_folder ON sync_file(folder_id);
)sql";

// SQLite has no IF NOT EXISTS for ADD COLUMN, so running this twice would fail on the duplicate
// column. The recorded version is what prevents a second run.
constexpr std::string_view attachments_sql = R"sql(
-- A JSON array of {path, media_type} on user messages; NULL for plain text.
ALTER TABLE message ADD COLUMN attachments TEXT;
)sql";

// The order matters: rows are copied before the old table is dropped, and the rename waits until
// the name message is free. The index belongs to the old table, so it is created again at the end.
// Columns that version 8 adds are absent because they do not exist yet at this point.
constexpr std::string_view message_incomplete_status_sql = R"sql(
-- A CHECK constraint cannot be altered in place: rebuild the table with 'incomplete' allowed.
CREATE TABLE message_new (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversation(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user', 'agent')),
  content TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('sending','streaming','complete','failed','incomplete')),
  created_at INTEGER NOT NULL,
  error TEXT,
  attachments TEXT
);
INSERT INTO message_new (id, conversation_id, role, content, status, created_at, error, attachments)
  SELECT id, conversation_id, role, content, status, created_at, error, attachments FROM message;
DROP INDEX IF EXISTS idx_message_conversation;
DROP TABLE message;
ALTER TABLE message_new RENAME TO message;
CREATE INDEX IF NOT EXISTS idx_message_conversation ON message(conversation_id, created_at);
)sql";

constexpr std::string_view app_session_sql = R"sql(
-- The one signed-in session; the CHECK keeps it to a single row.
CREATE TABLE IF NOT EXISTS app_session (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  access_token TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  container_id TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// The column is nullable because SQLite refuses to add a NOT NULL column without a non-null
// default. A session row stored earlier holds NULL here until it is written again.
constexpr std::string_view app_session_refresh_sql = R"sql(
ALTER TABLE app_session ADD COLUMN refresh_token TEXT;
)sql";

constexpr std::string_view app_session_device_id_sql = R"sql(
ALTER TABLE app_session ADD COLUMN device_id TEXT;
)sql";

// Messages stored earlier get NULL in all three columns, which reads back as no reasoning, no
// duration and no tool calls.
constexpr std::string_view message_rich_content_sql = R"sql(
-- The agent's reasoning, how long it took, and the tools it called (JSON array).
ALTER TABLE message ADD COLUMN thinking TEXT;
ALTER TABLE message ADD COLUMN thinking_duration_ms INTEGER;
ALTER TABLE message ADD COLUMN tool_calls TEXT;
)sql";

// Rows that already exist get NULL in the new columns, which is distinct from a size or time of
// zero. Their folders have no owner recorded.
constexpr std::string_view sync_both_sides_sql = R"sql(
-- What each side held at the last successful transfer, so a pass can tell which side
-- changed since: the local modification time's sub-second part, the workspace's size and
-- time (the time stays NULL after a push until a listing shows it), a note of a conflict
-- that was resolved by keeping both copies, and the user a folder belongs to.
ALTER TABLE sync_file ADD COLUMN mtime_ns INTEGER;
ALTER TABLE sync_file ADD COLUMN remote_size INTEGER;
ALTER TABLE sync_file ADD COLUMN remote_mtime INTEGER;
ALTER TABLE sync_file ADD COLUMN conflict TEXT;
ALTER TABLE sync_folder ADD COLUMN owner TEXT;
)sql";

constexpr std::string_view sync_pushed_digest_sql = R"sql(
-- The SHA-256 of the bytes a push sent, kept until a look at the workspace's copy shows
-- it still holds them: a same-size edit there within the second of the push leaves the
-- listing's size and time as the push left them.
ALTER TABLE sync_file ADD COLUMN pushed_sha256 TEXT;
)sql";

constexpr std::string_view sync_synced_digest_sql = R"sql(
-- The SHA-256 of the content both sides held at the last transfer, so a workspace copy
-- rewritten with the same bytes (only its time changed) is not taken for an edit. NULL
-- in older rows: not known, and such a file is treated as before.
ALTER TABLE sync_file ADD COLUMN synced_sha256 TEXT;
)sql";

// The entries must stay in ascending order, since apply runs them as they stand. Raise the array
// size with each new entry: too many initializers do not compile, while too few leave an empty
// entry of version 0, which apply skips.
constexpr std::array<Migration, 11> migrations_table{{
    {1, "conversations", conversations_sql},
    {2, "sync", sync_sql},
    {3, "attachments", attachments_sql},
    {4, "message_incomplete_status", message_incomplete_status_sql},
    {5, "app_session", app_session_sql},
    {6, "app_session_refresh", app_session_refresh_sql},
    {7, "app_session_device_id", app_session_device_id_sql},
    {8, "message_rich_content", message_rich_content_sql},
    {9, "sync_both_sides", sync_both_sides_sql},
    {10, "sync_pushed_digest", sync_pushed_digest_sql},
    {11, "sync_synced_digest", sync_synced_digest_sql},
}};

std::expected<std::int64_t, StoreError> current_version(sqlite::Connection& connection) {
  // MAX over an empty table is NULL, and COALESCE makes it 0, so a new database runs every
  // migration. The aggregate always yields one row, which is why only an error of step is checked.
  auto statement = connection.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto row = statement->step(); !row) return std::unexpected(std::move(row.error()));
  return statement->column_int64(0);
}

// The time is recorded in Unix seconds, unlike the milliseconds of the conversation and message
// tables. The version is the primary key, so recording the same one twice fails.
std::expected<void, StoreError> record(sqlite::Connection& connection, const Migration& migration) {
  auto statement = connection.prepare(
      "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, strftime('%s','now'))");
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(migration.version, migration.name); !bound) return bound;
  return statement->run();
}

// Batch and record share the transaction because a batch committed without its record would run
// again at the next start, where a repeated ADD COLUMN fails. Returning early skips the commit, so
// neither part stays. A batch must hold no BEGIN or COMMIT of its own, as SQLite does not nest
// transactions.
std::expected<void, StoreError> run_one(sqlite::Connection& connection, const Migration& migration) {
  auto transaction = sqlite::Transaction::begin(connection);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  if (auto ran = connection.execute(migration.sql); !ran) return ran;
  if (auto recorded = record(connection, migration); !recorded) return recorded;
  return transaction->commit();
}

}  // namespace

std::span<const Migration> known_migrations() { return migrations_table; }

std::expected<void, StoreError> apply(sqlite::Connection& connection, std::span<const Migration> migrations) {
  // This table cannot be a migration itself, because it has to exist before the current version
  // can be read.
  if (auto created = connection.execute(
          "CREATE TABLE IF NOT EXISTS schema_migrations "
          "(version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at INTEGER NOT NULL)");
      !created) {
    return created;
  }
  const auto current = current_version(connection);
  if (!current) return std::unexpected(current.error());

  // With versions 1 to 11 this gives 11: a file at 12 is refused, and one at 11 passes and runs
  // nothing. The check comes before the loop, so a refused file receives no migration. Given an
  // empty list, any recorded version counts as newer.
  std::int64_t newest_known = 0;
  for (const auto& migration : migrations) newest_known = std::max(newest_known, migration.version);
  if (*current > newest_known) {
    return std::unexpected(StoreError{
        StoreError::Kind::newer_schema, 0,
        fmt::format("database schema version {} is newer than this program knows ({}); a newer "
                    "version of the application wrote it",
                    *current, newest_known)});
  }

  for (const auto& migration : migrations) {
    // A file at version 4 skips 1 to 4 and runs 5 to 11. The starting version is not updated in
    // the loop, so a version listed twice would run twice and fail on its second record.
    if (migration.version <= *current) continue;
    if (auto ran = run_one(connection, migration); !ran) {
      base::log::warn(log_targets::kStore, "migration failed",
                      {{"action", "migrate"},
                       {"outcome", "error"},
                       {"version", migration.version},
                       {"name", migration.name},
                       {"error", ran.error().message}});
      // Stopping here keeps later batches from running on a schema they do not expect. Those
      // before it are already committed: if version 9 fails, the file stays at 8 and the next call
      // resumes with 9.
      return ran;
    }
    base::log::info(log_targets::kStore, "applied migration",
                    {{"action", "migrate"}, {"version", migration.version}, {"name", migration.name}});
  }
  return {};
}

}  // namespace app::store
