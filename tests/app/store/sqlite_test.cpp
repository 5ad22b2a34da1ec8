/*
 * Exercises the SQLite wrapper on real databases: values bound and read back, strict column types,
 * what one prepare accepts, batches, transactions and cached statements. Tests that need no file
 * work on an in-memory database from memory(); the missing-folder test and the cached-statement
 * test take a scratch folder instead. Set-up results are unwrapped with value(), which throws on
 * an error and so ends the test, while expected failures are compared by kind, code or message.
 */
#include "app/store/sqlite.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/store/store_scratch.h"

namespace app::store::sqlite {
namespace {

// Each call gives a separate empty database that disappears with its connection, so tests and loop
// passes share no tables. It throws on failure because a gtest ASSERT cannot be used in a function
// that returns a value.
Connection memory() {
  auto connection = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!connection) throw std::runtime_error(connection.error().message);
  return std::move(*connection);
}

// Reads the first column of the first row, so the query must yield a row with an integer there. A
// missing row is recorded as a failure by EXPECT_TRUE, and a failed read then throws from value().
std::int64_t scalar_int(Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql).value();
  EXPECT_TRUE(statement.step().value());
  return statement.column_int64(0).value();
}

TEST(SqliteStatement, BoundValuesReadBackUnchanged) {
  auto connection = memory();
  ASSERT_TRUE(connection.execute("CREATE TABLE t (i INTEGER, s TEXT, oi INTEGER, os TEXT)"));
  struct Row {
    std::int64_t i;
    std::string s;
    std::optional<std::int64_t> oi;
    std::optional<std::string> os;
  };
  // The rows cover both ends of the 64-bit range, and the second one puts 0 and "" in the optional
  // columns, which must come back as values and not as NULL. Its text is built with an explicit
  // length of 10, since a plain literal would end at the embedded zero byte after "nul".
  const Row rows[] = {
      {INT64_MIN, "", std::nullopt, std::nullopt},
      {INT64_MAX, std::string("nul\0inside", 10), 0, ""},
      {-1, "Grüße ✓", 42, "x"},
  };
  for (const auto& row : rows) {
    auto insert = connection.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4)").value();
    ASSERT_TRUE(insert.bind_all(row.i, row.s, row.oi, row.os));
    ASSERT_TRUE(insert.run());

    // last_insert_rowid() picks the row inserted just above on this connection, so rows from
    // earlier passes do not match, and the second step has to report that no row is left.
    auto select = connection.prepare("SELECT i, s, oi, os FROM t WHERE rowid = last_insert_rowid()").value();
    ASSERT_TRUE(select.step().value());
    EXPECT_EQ(select.column_int64(0).value(), row.i);
    EXPECT_EQ(select.column_text(1).value(), row.s);
    EXPECT_EQ(select.column_optional_int64(2).value(), row.oi);
    EXPECT_EQ(select.column_optional_text(3).value(), row.os);
    EXPECT_FALSE(select.step().value());
  }
}

// Folds results of different value types into one type, so that readers of integers, texts and
// optionals fit in the same case table. An empty optional means the read succeeded.
template <class Result>
std::optional<StoreError> error_of(const Result& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(SqliteStatement, ColumnOfAnotherTypeIsAnErrorNotAConversion) {
  using Read = std::function<std::optional<StoreError>(const Statement&)>;
  const Read int64 = [](const Statement& s) { return error_of(s.column_int64(0)); };
  const Read optional_int64 = [](const Statement& s) { return error_of(s.column_optional_int64(0)); };
  const Read text = [](const Statement& s) { return error_of(s.column_text(0)); };
  const Read optional_text = [](const Statement& s) { return error_of(s.column_optional_text(0)); };
  const Read second_int64 = [](const Statement& s) { return error_of(s.column_int64(1)); };
  struct Case {
    const char* sql;
    Read read;
    std::optional<std::string> message;  // none: the read succeeds
  };
  // SQLite's own column functions would convert, turning the text '12' into 12; here the stored
  // type has to match the reader. NULL passes only through the optional readers. Columns count
  // from 0, so index 1 of "SELECT 1" lies past the end.
  const Case cases[] = {
      {"SELECT '12' AS n", int64, "column 0 (n): expected integer, found text"},
      {"SELECT 1.5 AS n", optional_int64, "column 0 (n): expected integer, found float"},
      {"SELECT NULL AS n", int64, "column 0 (n): expected integer, found null"},
      {"SELECT NULL AS n", optional_int64, std::nullopt},
      {"SELECT 7 AS t", text, "column 0 (t): expected text, found integer"},
      {"SELECT x'00' AS t", optional_text, "column 0 (t): expected text, found blob"},
      {"SELECT NULL AS t", optional_text, std::nullopt},
      {"SELECT 1", second_int64, "no column 1 in the current row"},
  };
  auto connection = memory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto statement = connection.prepare(c.sql).value();
    ASSERT_TRUE(statement.step().value());
    const auto error = c.read(statement);
    // Has to be an ASSERT: once both sides agree, an error implies an expected message, which
    // makes the dereference of c.message below valid.
    ASSERT_EQ(error.has_value(), c.message.has_value());
    if (!error) continue;
    EXPECT_EQ(error->kind, StoreError::Kind::invalid);
    EXPECT_EQ(error->message, *c.message);
  }
}

TEST(SqliteConnection, PrepareTakesExactlyOneStatementAndReportsSqliteErrors) {
  auto connection = memory();
  struct Case {
    const char* sql;
    StoreError::Kind kind;
    int code;
    const char* message;
  };
  // SQLite compiles the first statement of a text and leaves the rest as a tail, so extra or
  // absent statements are errors of the wrapper, with kind invalid and code 0. The last two cases
  // carry SQLite's own code and message.
  const Case cases[] = {
      {"SELECT 1; SELECT 2", StoreError::Kind::invalid, 0, "more than one statement in SQL text"},
      {"  -- only a comment", StoreError::Kind::invalid, 0, "no statement in SQL text"},
      {"SELEC 1", StoreError::Kind::sqlite, SQLITE_ERROR, "near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", StoreError::Kind::sqlite, SQLITE_ERROR, "no such table: nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto statement = connection.prepare(c.sql);
    ASSERT_FALSE(statement);
    EXPECT_EQ(statement.error(), (StoreError{c.kind, c.code, c.message}));
  }
  // Blank space after the semicolon does not count as a second statement.
  EXPECT_TRUE(connection.prepare("SELECT 1;  \n"));
}

TEST(SqliteConnection, BatchStopsAtTheFirstFailingStatement) {
  auto connection = memory();
  const auto ran = connection.execute(
      "CREATE TABLE a (x); -- first\nINSERT INTO nowhere VALUES (1);\nCREATE TABLE b (x);");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "no such table: nowhere");
  // The batch is not undone as a whole: table a, made before the failure, stays, and table b,
  // which comes after it, is never made.
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'"), 1);
  EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"), 0);
}

TEST(SqliteConnection, OpeningInAMissingFolderFails) {
  test_support::StoreScratch scratch;
  // The create flag lets SQLite make the file but not its parent folder.
  const auto connection = Connection::open((scratch.folder() / "missing" / "x.db").native(),
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().kind, StoreError::Kind::sqlite);
  EXPECT_EQ(connection.error().code, SQLITE_CANTOPEN);
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    auto connection = memory();
    ASSERT_TRUE(connection.execute("CREATE TABLE t (x)"));
    {
      // The inner scope ends the transaction's life before the rows are counted. Without a commit
      // its destructor has to undo both inserts, giving 0 rows; with one, the 2 rows stay.
      auto transaction = Transaction::begin(connection).value();
      ASSERT_TRUE(connection.execute("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"));
      if (commit) {
        ASSERT_TRUE(transaction.commit());
      }
    }
    EXPECT_EQ(scalar_int(connection, "SELECT COUNT(*) FROM t"), commit ? 2 : 0);
    // The connection is back in autocommit either way: a new transaction can begin.
    EXPECT_TRUE(Transaction::begin(connection));
  }
}

TEST(SqliteConnection, ACachedStatementComesBackResetAndLeavesNoTransactionOpen) {
  test_support::StoreScratch scratch;
  // The database is on disk here because a second connection could not see into a private
  // in-memory one.
  auto connection = Connection::open(scratch.db_path().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
  ASSERT_TRUE(connection.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)"));
  {
    // The end of this scope hands the statement back with a row still pending, so the reset has to
    // happen at that point and not at the next use.
    auto first = connection.cached("SELECT x FROM t WHERE x >= ?1 ORDER BY x").value();
    ASSERT_TRUE(first->bind(1, std::int64_t{1}));
    ASSERT_TRUE(first->step().value());  // left on its first row
  }
  // A write after the half-read query is committed at once: another connection sees it.
  ASSERT_TRUE(connection.execute("INSERT INTO t VALUES (3)"));
  // A separate connection sees committed rows only, so a count of 3 shows that the insert is not
  // waiting in an open transaction.
  auto outside = test_support::inspect(scratch.db_path());
  EXPECT_EQ(scalar_int(outside, "SELECT COUNT(*) FROM t"), 3);

  // The same statement again: from its first row, its parameter cleared to NULL.
  auto again = connection.cached("SELECT x FROM t WHERE x >= ?1 ORDER BY x").value();
  // With ?1 at NULL the comparison x >= NULL is never true, so no row comes. A leftover binding of
  // 1 would have returned the row 1.
  EXPECT_FALSE(again->step().value());
  // SQLite refuses to bind on a statement that has been stepped and not reset. After the reset,
  // binding 2 matches 2 and 3, and the ordering puts 2 first.
  again->reset();
  ASSERT_TRUE(again->bind(1, std::int64_t{2}));
  ASSERT_TRUE(again->step().value());
  EXPECT_EQ(again->column_int64(0).value(), 2);
}

}  // namespace
}  // namespace app::store::sqlite
