// A thin owner of SQLite's C handles: a connection, its prepared statements with typed
// binds and strict column reads, and a transaction that rolls back unless committed.
// Values from outside always travel as bound parameters; SQL text is the program's own.
// A statement or transaction must not outlive the connection it came from.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/store/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace app::store::sqlite {

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters are numbered from 1, as in "?1". Texts are copied by SQLite.
  std::expected<void, StoreError> bind(int index, std::int64_t value);
  std::expected<void, StoreError> bind(int index, std::string_view value);
  std::expected<void, StoreError> bind(int index, std::nullopt_t);
  template <class T>
  std::expected<void, StoreError> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }
  // Binds ?1, ?2, … in order; stops at the first failure.
  template <class... Values>
  std::expected<void, StoreError> bind_all(const Values&... values) {
    int index = 0;
    std::expected<void, StoreError> result;
    ((result = result ? bind(++index, values) : result), ...);
    return result;
  }

  // Back to before its first step, parameters cleared (NULL).
  void reset();

  // True while a row is ready to read, false once the statement has run to its end.
  std::expected<bool, StoreError> step();
  // Runs to the end, passing over any rows.
  std::expected<void, StoreError> run();

  // Column reads of the current row, numbered from 0. A value of another storage class
  // than asked for (NULL included, for the non-optional reads) is an error, never a
  // silent conversion.
  std::expected<std::int64_t, StoreError> column_int64(int index) const;
  std::expected<std::string, StoreError> column_text(int index) const;
  std::expected<std::optional<std::int64_t>, StoreError> column_optional_int64(int index) const;
  std::expected<std::optional<std::string>, StoreError> column_optional_text(int index) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}

  std::expected<void, StoreError> checked(int rc);
  std::expected<void, StoreError> check_column(int index, int wanted_type) const;
  // Without building the error a check would: optional columns are mostly not NULL.
  bool column_is_null(int index) const;

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// A statement of a connection's cache on loan: reset when the borrower lets go, so no
// half-read query keeps the connection's transaction open.
class Borrowed {
 public:
  explicit Borrowed(Statement& statement) : statement_(&statement) {}
  Borrowed(Borrowed&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Borrowed& operator=(Borrowed&&) = delete;
  ~Borrowed();

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
};

class Connection {
 public:
  // `flags` are SQLite's open flags. The path must hold no NUL byte.
  static std::expected<Connection, StoreError> open(const std::string& path, int flags);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Exactly one statement; trailing text other than white space is refused.
  std::expected<Statement, StoreError> prepare(std::string_view sql);
  // As `prepare`, kept prepared for the connection's life: for the statements a long loop
  // runs once per item. One loan of a text at a time.
  std::expected<Borrowed, StoreError> cached(std::string_view sql);
  // Runs a batch of the program's own statements in order, stopping at the first failure.
  std::expected<void, StoreError> execute(std::string_view sql);

  std::expected<void, StoreError> set_extended_result_codes(bool on);
  std::expected<void, StoreError> set_busy_timeout_ms(int milliseconds);

  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

 private:
  struct Close {
    void operator()(sqlite3* connection) const;
  };
  explicit Connection(sqlite3* connection) : connection_(connection) {}

  std::unique_ptr<sqlite3, Close> connection_;
  // Declared after the handle, so its statements are finalised before the handle closes.
  std::map<std::string, Statement, std::less<>> cache_;
};

// BEGIN IMMEDIATE at construction (the write lock is taken up front, so a transaction
// never fails halfway for want of it); ROLLBACK on destruction unless committed.
class Transaction {
 public:
  static std::expected<Transaction, StoreError> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  std::expected<void, StoreError> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}

  Connection* connection_;  // null once committed, rolled back or moved from
};

}  // namespace app::store::sqlite
