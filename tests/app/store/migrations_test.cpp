/*
 * Checks the migrations that build the database: on a new file, on files left at an earlier
 * version, after a migration that fails, and on a file from a newer program. The tests open a
 * store with the full list of migrations or an altered one, then compare the schema, the
 * schema_migrations rows and the logged events with the expected tables. Helpers turn each of
 * these into plain lists, so a mismatch prints readably. The last two tests check the constraints
 * and cascades of the finished schema. Where a file is opened twice, the first store or connection
 * is released before the second opens.
 */
#include "app/store/migrations.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "app/store/store.h"
#include "app/store/store_scratch.h"
#include "app/store/sync_tables.h"

namespace app::store {
namespace {

using sqlite::Connection;
using test_support::LogCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// logged_migrations filters by this target. It has to equal the one the store logs under, or the
// checks would see no events at all.
constexpr std::string_view store_log = "kestrelon_app_lib::store";

// Passing only the first few migrations leaves a file as an older program would have. A failure
// throws, because gtest's ASSERT macros work only in functions returning void; the exception ends
// the test and carries the store's message.
std::shared_ptr<Store> open_store(const std::filesystem::path& path,
                                  std::span<const Migration> migrations = known_migrations()) {
  auto store = Store::open(path, migrations);
  if (!store) throw std::runtime_error("open: " + store.error().message);
  return *store;
}

// Collects the first column of every row as text, so a null there is not expected. An empty
// argument means that nothing is bound, which suits queries without a parameter.
std::vector<std::string> texts_of(Connection& connection, std::string_view sql, std::string_view argument = {}) {
  auto statement = connection.prepare(sql).value();
  if (!argument.empty()) statement.bind(1, argument).value();
  std::vector<std::string> texts;
  while (statement.step().value()) texts.push_back(statement.column_text(0).value());
  return texts;
}

// The schema as PRAGMA reports it: every object, each table's columns, foreign keys and
// indexes (with their key columns and sort order). CHECK constraints do not show here;
// the enforcement test covers them.
std::vector<std::string> describe_schema(Connection& connection) {
  std::vector<std::string> lines;
  // Views and triggers come first. The expected schema has none, so one that turns up breaks the
  // comparison at its top.
  auto others = connection.prepare(
      "SELECT type || ' ' || name FROM sqlite_master WHERE type NOT IN ('table', 'index') ORDER BY name").value();
  while (others.step().value()) lines.push_back(others.column_text(0).value());

  for (const auto& table : texts_of(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    lines.push_back("table " + table);
    auto columns = connection.prepare(
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid").value();
    columns.bind(1, table).value();
    while (columns.step().value()) {
      std::string line = fmt::format("  {} {}", columns.column_text(0).value(), columns.column_text(1).value());
      if (columns.column_int64(2).value() != 0) line += " NOT NULL";
      if (auto value = columns.column_optional_text(3).value()) line += " DEFAULT " + *value;
      // pk is the column's place in the primary key, counted from 1, and 0 outside it. For
      // sync_file this gives PK1 for folder_id and PK2 for rel_path.
      if (auto pk = columns.column_int64(4).value(); pk != 0) line += fmt::format(" PK{}", pk);
      lines.push_back(line);
    }
    auto keys = connection.prepare(
        "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?1) ORDER BY id, seq").value();
    keys.bind(1, table).value();
    while (keys.step().value()) {
      lines.push_back(fmt::format("  ({}) REFERENCES {}({}) ON DELETE {}", keys.column_text(0).value(),
                                  keys.column_text(1).value(), keys.column_text(2).value(),
                                  keys.column_text(3).value()));
    }
    // origin tells where an index comes from: c for CREATE INDEX, u for a UNIQUE constraint, pk
    // for the primary key. The automatic indexes of the last two kinds are listed as well.
    auto indexes = connection.prepare(
        "SELECT name, \"unique\", origin FROM pragma_index_list(?1) ORDER BY name").value();
    indexes.bind(1, table).value();
    while (indexes.step().value()) {
      const auto index = indexes.column_text(0).value();
      std::string line = fmt::format("  {}index {} [{}] (", indexes.column_int64(1).value() != 0 ? "unique " : "",
                                     index, indexes.column_text(2).value());
      // index_xinfo reports the sort direction, which index_info lacks, but it also lists columns
      // that are not part of the key, such as the rowid. The condition key = 1 drops those.
      auto parts = connection.prepare(
          "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno").value();
      parts.bind(1, index).value();
      for (bool first = true; parts.step().value(); first = false) {
        // For the message table this builds "  index idx_message_conversation [c]
        // (conversation_id, created_at)", and a descending column gets DESC after its name.
        line += (first ? "" : ", ") + parts.column_text(0).value();
        if (parts.column_int64(1).value() != 0) line += " DESC";
      }
      lines.push_back(line + ")");
    }
  }
  return lines;
}

// The schema's contract: what every later reader and writer of the file relies on.
const std::vector<std::string> expected_schema = {
    "table app_session",
    "  id INTEGER PK1",
    "  access_token TEXT NOT NULL",
    "  expires_at INTEGER NOT NULL",
    "  container_id TEXT NOT NULL",
    "  updated_at INTEGER NOT NULL",
    "  refresh_token TEXT",
    "  device_id TEXT",
    "table conversation",
    "  id TEXT PK1",
    "  title TEXT NOT NULL",
    "  created_at INTEGER NOT NULL",
    "  last_activity_at INTEGER NOT NULL",
    "  deleted_at INTEGER",
    "  index idx_conversation_activity [c] (last_activity_at DESC)",
    "  unique index sqlite_autoindex_conversation_1 [pk] (id)",
    "table message",
    "  id TEXT PK1",
    "  conversation_id TEXT NOT NULL",
    "  role TEXT NOT NULL",
    "  content TEXT NOT NULL",
    "  status TEXT NOT NULL",
    "  created_at INTEGER NOT NULL",
    "  error TEXT",
    "  attachments TEXT",
    "  thinking TEXT",
    "  thinking_duration_ms INTEGER",
    "  tool_calls TEXT",
    "  (conversation_id) REFERENCES conversation(id) ON DELETE CASCADE",
    "  index idx_message_conversation [c] (conversation_id, created_at)",
    "  unique index sqlite_autoindex_message_1 [pk] (id)",
    "table schema_migrations",
    "  version INTEGER PK1",
    "  name TEXT NOT NULL",
    "  applied_at INTEGER NOT NULL",
    "table sync_file",
    "  folder_id TEXT NOT NULL PK1",
    "  rel_path TEXT NOT NULL PK2",
    "  size INTEGER NOT NULL",
    "  mtime INTEGER NOT NULL",
    "  last_pushed_at INTEGER",
    "  last_error TEXT",
    "  mtime_ns INTEGER",
    "  remote_size INTEGER",
    "  remote_mtime INTEGER",
    "  conflict TEXT",
    "  pushed_sha256 TEXT",
    "  synced_sha256 TEXT",
    "  (folder_id) REFERENCES sync_folder(id) ON DELETE CASCADE",
    "  index idx_sync_file_folder [c] (folder_id)",
    "  unique index sqlite_autoindex_sync_file_1 [pk] (folder_id, rel_path)",
    "table sync_folder",
    "  id TEXT PK1",
    "  path TEXT NOT NULL",
    "  enabled INTEGER NOT NULL DEFAULT 1",
    "  created_at INTEGER NOT NULL",
    "  owner TEXT",
    "  unique index sqlite_autoindex_sync_folder_1 [pk] (id)",
    "  unique index sqlite_autoindex_sync_folder_2 [u] (path)",
};

// Compared by position, so the order must be ascending and without gaps. A new migration needs an
// entry here, and the version lists written out further down, as well as the number 12 in the
// newer-program test, have to move with it.
const std::vector<std::pair<std::int64_t, std::string>> expected_versions = {
    {1, "conversations"}, {2, "sync"}, {3, "attachments"}, {4, "message_incomplete_status"},
    {5, "app_session"}, {6, "app_session_refresh"}, {7, "app_session_device_id"}, {8, "message_rich_content"},
    {9, "sync_both_sides"}, {10, "sync_pushed_digest"}, {11, "sync_synced_digest"},
};

// Equality covers applied_at too, so comparing the rows before and after a reopening also shows
// that no record was written anew.
struct Recorded {
  std::int64_t version;
  std::string name;
  std::int64_t applied_at;
  bool operator==(const Recorded&) const = default;
};

// Sorted by version, so the rows can be matched by index with expected_versions.
std::vector<Recorded> recorded(Connection& connection) {
  auto statement = connection.prepare("SELECT version, name, applied_at FROM schema_migrations ORDER BY version").value();
  std::vector<Recorded> rows;
  while (statement.step().value()) {
    rows.push_back({statement.column_int64(0).value(), statement.column_text(1).value(),
                    statement.column_int64(2).value()});
  }
  return rows;
}

// For tests in which names and times do not matter, or cannot be known beforehand.
std::vector<std::int64_t> versions_of(const std::vector<Recorded>& rows) {
  std::vector<std::int64_t> versions;
  for (const auto& row : rows) versions.push_back(row.version);
  return versions;
}

// The migrations logged since the last clear, as (version, name).
std::vector<std::pair<std::int64_t, std::string>> logged_migrations() {
  std::vector<std::pair<std::int64_t, std::string>> logged;
  for (const auto& event : LogCapture::instance().events(store_log)) {
    // Other events under the same target are skipped. For those that remain, a version or name
    // field that is missing or of another type throws and fails the test.
    if (event.message != "applied migration") continue;
    EXPECT_EQ(event.field("action"), test_support::CapturedValue(std::string("migrate")));
    logged.emplace_back(std::get<std::int64_t>(event.field("version").value()),
                        std::get<std::string>(event.field("name").value()));
  }
  return logged;
}

TEST(StoreMigrations, NewFileGetsTheWholeSchemaAndReopeningAppliesNothing) {
  test_support::StoreScratch scratch;
  // The capture is shared by all tests in the process, so events from earlier ones have to go
  // before the store opens.
  LogCapture::instance().clear();
  std::vector<Recorded> first;
  {
    // The inner block releases the lock and the store before the file is opened again; only the
    // recorded rows are carried over.
    auto store = open_store(scratch.db_path());
    auto guard = store->lock().value();
    EXPECT_THAT(describe_schema(guard.connection()), ElementsAreArray(expected_schema));
    first = recorded(guard.connection());
  }
  EXPECT_THAT(logged_migrations(), ElementsAreArray(expected_versions));
  ASSERT_EQ(first.size(), expected_versions.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(std::make_pair(first[i].version, first[i].name), expected_versions[i]);
    // A present-day time in seconds, about 1.7 thousand million, lies between the two bounds. The
    // same time in milliseconds is a thousand times larger and exceeds the upper one.
    EXPECT_GT(first[i].applied_at, 1'600'000'000) << "seconds since the epoch";
    EXPECT_LT(first[i].applied_at, 100'000'000'000) << "not milliseconds";
  }

  LogCapture::instance().clear();
  auto store = open_store(scratch.db_path());
  auto guard = store->lock().value();
  // The times are equal as well, so reopening neither added a record nor replaced one.
  EXPECT_EQ(recorded(guard.connection()), first);
  EXPECT_THAT(describe_schema(guard.connection()), ElementsAreArray(expected_schema));
  EXPECT_THAT(logged_migrations(), ElementsAre());
}

TEST(StoreMigrations, FileAtVersionThreeIsUpgradedKeepingItsMessages) {
  test_support::StoreScratch scratch;
  {
    // Stops at version 3, before the status 'incomplete' and the later message columns exist.
    auto store = open_store(scratch.db_path(), known_migrations().first(3));
    auto guard = store->lock().value();
    // These inserts name no columns and so need exactly the eight that message has at version 3.
    // The finished table has eleven, which is why the insert after the upgrade names its columns.
    ASSERT_TRUE(guard.connection().execute(R"sql(
      INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c1', 'T', 10, 20);
      INSERT INTO message VALUES ('m1', 'c1', 'user', 'hello', 'complete', 11, NULL,
                                  '[{"path":"/a.png","media_type":"image/png"}]');
      INSERT INTO message VALUES ('m2', 'c1', 'agent', 'partial', 'failed', 12, 'boom', NULL);
    )sql"));
    // 'incomplete' arrives with migration 4.
    EXPECT_FALSE(guard.connection().execute(
        "INSERT INTO message VALUES ('m3', 'c1', 'agent', '', 'incomplete', 13, NULL, NULL)"));
  }

  // Clears the events of versions 1 to 3 from the first opening, so that only the upgrade is
  // counted.
  LogCapture::instance().clear();
  auto store = open_store(scratch.db_path());
  // Skipping three entries leaves versions 4 to 11: each must be logged once, in order.
  EXPECT_THAT(logged_migrations(), ElementsAreArray(expected_versions.begin() + 3, expected_versions.end()));
  auto guard = store->lock().value();
  auto& connection = guard.connection();
  EXPECT_THAT(describe_schema(connection), ElementsAreArray(expected_schema));

  // Joins all eleven columns into one text per row, so a value that got lost or moved to another
  // column shows. Each column that may be null needs COALESCE, because joining with a null makes
  // the whole text null.
  auto rows = connection.prepare(
      "SELECT id || '|' || conversation_id || '|' || role || '|' || content || '|' || status || '|' || "
      "created_at || '|' || COALESCE(error, '-') || '|' || COALESCE(attachments, '-') || '|' || "
      "COALESCE(thinking, '-') || '|' || COALESCE(thinking_duration_ms, '-') || '|' || COALESCE(tool_calls, '-') "
      "FROM message ORDER BY id").value();
  std::vector<std::string> messages;
  while (rows.step().value()) messages.push_back(rows.column_text(0).value());
  EXPECT_THAT(messages, ElementsAre(R"(m1|c1|user|hello|complete|11|-|[{"path":"/a.png","media_type":"image/png"}]|-|-|-)",
                                    "m2|c1|agent|partial|failed|12|boom|-|-|-|-"));
  // The same status was refused at version 3. The upgrade must have replaced the CHECK constraint
  // while keeping the rows.
  EXPECT_TRUE(connection.execute("INSERT INTO message (id, conversation_id, role, content, status, created_at) "
                                 "VALUES ('m3', 'c1', 'agent', '', 'incomplete', 13)"));
}

TEST(StoreMigrations, SyncRowsOfTheVersionBeforeKeepTheirStateAndDoNotKnowTheSyncedBytes) {
  test_support::StoreScratch scratch;
  {
    // Version 10 is the last one without synced_sha256, so the rows below are written before that
    // column exists.
    auto store = open_store(scratch.db_path(), known_migrations().first(10));
    auto guard = store->lock().value();
    ASSERT_TRUE(guard.connection().execute(R"sql(
      INSERT INTO sync_folder (id, path, created_at, owner) VALUES ('f1', '/work', 1, 'u');
      INSERT INTO sync_file (folder_id, rel_path, size, mtime, last_pushed_at, mtime_ns, remote_size, remote_mtime,
                             pushed_sha256) VALUES ('f1', 'a.txt', 4, 40, 41, 5, 4, 42, 'abc');
    )sql"));
  }
  auto store = open_store(scratch.db_path());
  auto guard = store->lock().value();
  // The outer value() is for the read itself; the optional inside it tells whether the row was
  // found.
  const auto file = get_sync_file(guard.connection(), "f1", "a.txt").value();
  ASSERT_TRUE(file);
  // The earlier values stay as they were, and synced_sha256 reads as none: it must not be filled
  // from pushed_sha256.
  EXPECT_EQ(*file, (SyncFile{.folder_id = "f1", .rel_path = "a.txt", .size = 4, .mtime = 40, .last_pushed_at = 41,
                             .mtime_ns = 5, .remote_size = 4, .remote_mtime = 42, .pushed_sha256 = "abc",
                             .synced_sha256 = std::nullopt}));
}

TEST(StoreMigrations, FailedMigrationLeavesThePreviousVersionAndRunsAgainNextTime) {
  struct Case {
    const char* name;
    Migration third;
    const char* error;
  };
  // A batch failing after its first statement ran, and a batch whose record cannot be
  // written (its version is taken).
  const Case cases[] = {
      {"statement fails midway",
       {3, "broken", "CREATE TABLE partial_a (x); INSERT INTO missing VALUES (1); CREATE TABLE partial_b (x);"},
       "no such table: missing"},
      {"record fails", {2, "again", "CREATE TABLE partial_a (x);"}, "UNIQUE constraint failed: schema_migrations.version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::StoreScratch scratch;
    // The first two migrations are real and have to stay recorded; the third fails. In the first
    // case partial_a already exists when the insert into the missing table fails, so finding no
    // partial table afterwards shows that the batch was rolled back as a whole.
    const std::vector<Migration> migrations = {known_migrations()[0], known_migrations()[1], c.third};
    const auto failed = Store::open(scratch.db_path(), migrations);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message, HasSubstr(c.error));
    {
      // Looks at the file through a bare connection, since opening it as a store with the known
      // migrations would apply the missing ones and hide the state under test. The block closes it
      // before the store opens.
      auto connection = test_support::inspect(scratch.db_path());
      EXPECT_THAT(versions_of(recorded(connection)), ElementsAre(1, 2));
      EXPECT_THAT(texts_of(connection, "SELECT name FROM sqlite_master WHERE name LIKE 'partial%'"), ElementsAre());
    }
    // Now the real third migration runs in place of the failing one, followed by the rest. A
    // leftover record for version 3 would make the store skip it.
    auto store = open_store(scratch.db_path());
    auto guard = store->lock().value();
    EXPECT_THAT(versions_of(recorded(guard.connection())), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
  }
}

TEST(StoreMigrations, FileFromANewerProgramIsRefusedAndLeftAsItIs) {
  test_support::StoreScratch scratch;
  // The store is dropped at once; only the fully migrated file is wanted.
  open_store(scratch.db_path());
  {
    auto connection = test_support::inspect(scratch.db_path());
    // 12 is one above the newest known version, the smallest number that must be refused. The
    // extra table stands for a schema this program does not know.
    ASSERT_TRUE(connection.execute(
        "INSERT INTO schema_migrations (version, name, applied_at) VALUES (12, 'from_the_future', 0);"
        "CREATE TABLE future (x);"));
  }
  const auto refused = Store::open(scratch.db_path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::newer_schema);
  EXPECT_THAT(refused.error().message, HasSubstr("version 12 is newer than this program knows (11)"));

  auto connection = test_support::inspect(scratch.db_path());
  // The refusal must not touch the file: the foreign record and its table are both still there.
  EXPECT_THAT(versions_of(recorded(connection)), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_THAT(texts_of(connection, "SELECT name FROM sqlite_master WHERE name = 'future'"), ElementsAre("future"));
}

TEST(StoreSchema, DatabaseEnforcesTheConstraints) {
  test_support::StoreScratch scratch;
  auto store = open_store(scratch.db_path());
  auto guard = store->lock().value();
  auto& connection = guard.connection();
  // The refused statements below rely on these rows. Without c1 a message would break the foreign
  // key as well, the path '/work' has to be taken for the UNIQUE case, and session 1 shows that
  // the table accepts that id.
  ASSERT_TRUE(connection.execute(R"sql(
    INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c1', 'T', 1, 1);
    INSERT INTO sync_folder (id, path, created_at) VALUES ('f1', '/work', 1);
    INSERT INTO app_session (id, access_token, expires_at, container_id, updated_at) VALUES (1, 'a', 1, 'k', 1);
  )sql"));

  struct Case {
    const char* sql;
    // The plain code would be SQLITE_CONSTRAINT for all of these and could not tell which kind of
    // rule refused the row.
    int code;  // extended result code: extended codes are on
  };
  // Each statement breaks one rule and is otherwise valid, so the code identifies the constraint.
  // The messages can share the id 'm' because none of them is ever stored.
  const Case refused[] = {
      {"INSERT INTO message (id, conversation_id, role, content, status, created_at) "
       "VALUES ('m', 'c1', 'user', '', 'bogus', 1)", SQLITE_CONSTRAINT_CHECK},
      {"INSERT INTO message (id, conversation_id, role, content, status, created_at) "
       "VALUES ('m', 'c1', 'system', '', 'complete', 1)", SQLITE_CONSTRAINT_CHECK},
      {"INSERT INTO message (id, conversation_id, role, content, status, created_at) "
       "VALUES ('m', 'nowhere', 'user', '', 'complete', 1)", SQLITE_CONSTRAINT_FOREIGNKEY},
      {"INSERT INTO message (id, conversation_id, role, status, created_at) "
       "VALUES ('m', 'c1', 'user', 'complete', 1)", SQLITE_CONSTRAINT_NOTNULL},
      {"INSERT INTO app_session (id, access_token, expires_at, container_id, updated_at) "
       "VALUES (2, 'a', 1, 'k', 1)", SQLITE_CONSTRAINT_CHECK},
      {"INSERT INTO sync_folder (id, path, created_at) VALUES ('f2', '/work', 1)", SQLITE_CONSTRAINT_UNIQUE},
      {"INSERT INTO sync_file (folder_id, rel_path, size, mtime) VALUES ('nowhere', 'a', 1, 1)",
       SQLITE_CONSTRAINT_FOREIGNKEY},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.sql);
    const auto ran = connection.execute(c.sql);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().kind, StoreError::Kind::sqlite);
    EXPECT_EQ(ran.error().code, c.code);
  }

  // The counterpart to 'bogus': all five statuses are accepted. The one bound value serves as id
  // and as status, which keeps the ids distinct.
  for (const char* status : {"sending", "streaming", "complete", "failed", "incomplete"}) {
    auto insert = connection.prepare(
        "INSERT INTO message (id, conversation_id, role, content, status, created_at) VALUES (?1, 'c1', 'agent', '', ?1, 1)")
                      .value();
    ASSERT_TRUE(insert.bind(1, status));
    EXPECT_TRUE(insert.run()) << status;
  }
  // The same insert as the refused one, but with a folder that exists.
  EXPECT_TRUE(connection.execute("INSERT INTO sync_file (folder_id, rel_path, size, mtime) VALUES ('f1', 'a', 1, 1)"));
  auto enabled = connection.prepare("SELECT enabled FROM sync_folder WHERE id = 'f1'").value();
  ASSERT_TRUE(enabled.step().value());
  // The insert of f1 gave no value for enabled, so the 1 comes from the column's default.
  EXPECT_EQ(enabled.column_int64(0).value(), 1);
}

TEST(StoreSchema, DeletingAParentDeletesItsRows) {
  test_support::StoreScratch scratch;
  auto store = open_store(scratch.db_path());
  auto guard = store->lock().value();
  auto& connection = guard.connection();
  // Each parent that is deleted has a sibling that stays, so the test also shows that the cascade
  // takes only the rows of the deleted one. SQLite enforces foreign keys only on connections that
  // have them switched on, so this depends on how the store sets up its connection as well as on
  // the schema.
  ASSERT_TRUE(connection.execute(R"sql(
    INSERT INTO conversation (id, title, created_at, last_activity_at) VALUES ('c1', 'T', 1, 1), ('c2', 'U', 1, 1);
    INSERT INTO message (id, conversation_id, role, content, status, created_at)
      VALUES ('m1', 'c1', 'user', '', 'complete', 1), ('m2', 'c1', 'agent', '', 'complete', 2),
             ('m3', 'c2', 'user', '', 'complete', 3);
    INSERT INTO sync_folder (id, path, created_at) VALUES ('f1', '/a', 1), ('f2', '/b', 1);
    INSERT INTO sync_file (folder_id, rel_path, size, mtime) VALUES ('f1', 'x', 1, 1), ('f1', 'y', 1, 1), ('f2', 'z', 1, 1);
    DELETE FROM conversation WHERE id = 'c1';
    DELETE FROM sync_folder WHERE id = 'f1';
  )sql"));
  // m1 and m2 went with c1, while m3 belongs to c2 and stays. In the same way x and y went with
  // f1, and z stays with f2.
  EXPECT_THAT(texts_of(connection, "SELECT id FROM message ORDER BY id"), ElementsAre("m3"));
  EXPECT_THAT(texts_of(connection, "SELECT rel_path FROM sync_file ORDER BY rel_path"), ElementsAre("z"));
}

}  // namespace
}  // namespace app::store
