/*
 * Turns SQLite's result codes into `std::expected` values and ties its handles to object
 * lifetimes. A connection hands out statements either owned by the caller or lent from its cache;
 * the caller binds, steps until a row is ready, reads columns, and steps on. SQLite's own failures
 * pass through `error_of`, while misuse found here, such as a column of the wrong type, is
 * reported as `invalid`. `Transaction` works purely by running SQL through `Connection::execute`,
 * so its state is the connection's own.
 */
#include "app/store/sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include <fmt/format.h>

namespace app::store::sqlite {
namespace {

// `rc` is kept as returned, so the code shows whether extended result codes are on.
StoreError error_of(sqlite3* connection, int rc) {
  // `sqlite3_errmsg` describes the connection's latest failed call, so the error must be built
  // before anything else runs on that connection. Without a handle, only the generic text for `rc`
  // can be had.
  const char* text = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
  return {StoreError::Kind::sqlite, rc, text != nullptr ? text : sqlite3_errstr(rc)};
}

StoreError invalid(std::string message) { return {StoreError::Kind::invalid, 0, std::move(message)}; }

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "float";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// Comments do not count as white space here, so `prepare` refuses "SELECT 1; -- note": the text
// left after the semicolon is " -- note".
bool only_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

void Statement::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

// The `_v2` form accepts a connection that still has unfinalised statements and puts off the real
// close until the last of them is gone; plain `sqlite3_close` would refuse with SQLITE_BUSY and
// leave the handle open.
void Connection::Close::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

std::expected<void, StoreError> Statement::checked(int rc) {
  if (rc != SQLITE_OK) return std::unexpected(error_of(connection_, rc));
  return {};
}

// An index the SQL text does not have comes back as SQLITE_RANGE, and binding to a statement that
// was stepped but not reset as SQLITE_MISUSE; both reach the caller through `checked`.
std::expected<void, StoreError> Statement::bind(int index, std::int64_t value) {
  return checked(sqlite3_bind_int64(statement_.get(), index, value));
}

std::expected<void, StoreError> Statement::bind(int index, std::string_view value) {
  // A null data pointer would bind NULL; an empty text must stay an empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite take its own copy before returning, so the caller's view may end
  // before the statement runs. The length is passed in bytes, so the text needs no terminating
  // NUL.
  return checked(sqlite3_bind_text64(statement_.get(), index, data, value.size(),
                                                 SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, StoreError> Statement::bind(int index, std::nullopt_t) {
  return checked(sqlite3_bind_null(statement_.get(), index));
}

// `sqlite3_reset` repeats the error of the last step, which `step` has already reported, so its
// result is dropped. It also leaves bindings in place; clearing them keeps one use's values from
// reaching the next use of a cached statement.
void Statement::reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

// A moved-from loan holds null, so only the final holder resets the statement.
Borrowed::~Borrowed() {
  if (statement_ != nullptr) statement_->reset();
}

std::expected<bool, StoreError> Statement::step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Statements made by `sqlite3_prepare_v2` return the specific error straight from the step, so
  // no reset is needed to learn it.
  return std::unexpected(error_of(connection_, rc));
}

std::expected<void, StoreError> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

std::expected<void, StoreError> Statement::check_column(int index, int wanted_type) const {
  // `sqlite3_data_count` is 0 when no row is ready, so a read before the first step or after the
  // last row fails here even for column 0.
  if (index < 0 || index >= sqlite3_data_count(statement_.get())) {
    return std::unexpected(invalid(fmt::format("no column {} in the current row", index)));
  }
  // The type must be asked before any value is read, since SQLite's read functions may convert the
  // value and leave its type undefined. A text in an integer column gives, for example, "column 2
  // (enabled): expected integer, found text".
  const int type = sqlite3_column_type(statement_.get(), index);
  if (type == wanted_type) return {};
  const char* name = sqlite3_column_name(statement_.get(), index);
  return std::unexpected(invalid(fmt::format("column {} ({}): expected {}, found {}", index,
                                             name != nullptr ? name : "?", type_name(wanted_type),
                                             type_name(type))));
}

std::expected<std::int64_t, StoreError> Statement::column_int64(int index) const {
  if (auto ok = check_column(index, SQLITE_INTEGER); !ok) return std::unexpected(std::move(ok.error()));
  return sqlite3_column_int64(statement_.get(), index);
}

std::expected<std::string, StoreError> Statement::column_text(int index) const {
  if (auto ok = check_column(index, SQLITE_TEXT); !ok) return std::unexpected(std::move(ok.error()));
  const unsigned char* text = sqlite3_column_text(statement_.get(), index);
  // Asked after the text, so that it counts the bytes of the UTF-8 form just returned. Using this
  // size rather than a terminator keeps NUL bytes inside the text.
  const int size = sqlite3_column_bytes(statement_.get(), index);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// False for a column out of range too, so the optional reads go on to the strict read, which
// reports the bad index instead of passing it off as NULL.
bool Statement::column_is_null(int index) const {
  return index >= 0 && index < sqlite3_data_count(statement_.get()) &&
         sqlite3_column_type(statement_.get(), index) == SQLITE_NULL;
}

std::expected<std::optional<std::int64_t>, StoreError> Statement::column_optional_int64(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_int64(index);
}

std::expected<std::optional<std::string>, StoreError> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_text(index);
}

std::expected<Connection, StoreError> Connection::open(const std::string& path, int flags) {
  // `c_str()` would end at the first NUL, so SQLite would open a file with a shorter name than the
  // one given.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(invalid("database path holds a NUL byte"));
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection connection(raw);  // owns the handle even when opening failed
  // The error text is copied out of the handle before `connection` goes out of scope and closes
  // it.
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
  return connection;
}

std::expected<Statement, StoreError> Connection::prepare(std::string_view sql) {
  // The length is handed to SQLite as an `int`; a larger one would wrap, and a negative length
  // means "read up to the NUL".
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(invalid("SQL text too long"));
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(connection_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_of(connection_.get(), rc));
  // Owned before the checks below, so a refused statement is finalised on return.
  Statement statement(connection_.get(), raw);
  // Empty text or a lone comment prepares with SQLITE_OK but yields no statement.
  if (raw == nullptr) return std::unexpected(invalid("no statement in SQL text"));
  if (!only_white_space(sql.substr(static_cast<std::size_t>(tail - sql.data())))) {
    return std::unexpected(invalid("more than one statement in SQL text"));
  }
  return statement;
}

// The key is the exact SQL text, so a difference in spacing makes a second entry. Two loans of one
// text would share a single `Statement`, and the first to end would reset it under the other. A
// text that fails to prepare is not stored.
std::expected<Borrowed, StoreError> Connection::cached(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    auto prepared = prepare(sql);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    found = cache_.emplace(std::string(sql), std::move(*prepared)).first;
  }
  // Map nodes stay where they are when others are added, so this loan's pointer survives later
  // calls with other texts.
  return Borrowed(found->second);
}

// Each statement is prepared only after the one before it has run, so a later one may use a table
// an earlier one created. On failure the earlier statements keep their effect unless a surrounding
// transaction is rolled back.
std::expected<void, StoreError> Connection::execute(std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(invalid("SQL text too long"));
  }
  while (!sql.empty()) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(connection_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    if (rc != SQLITE_OK) return std::unexpected(error_of(connection_.get(), rc));
    Statement statement(connection_.get(), raw);
    const auto consumed = static_cast<std::size_t>(tail - sql.data());
    sql.remove_prefix(consumed);
    if (raw == nullptr) {
      // Without progress the same text would be prepared again forever.
      if (consumed == 0) break;
      continue;  // a stretch of comments or white space
    }
    if (auto ran = statement.run(); !ran) return ran;
  }
  return {};
}

// Decides which codes later errors carry: a UNIQUE violation is 2067 with extended codes on and 19
// with them off.
std::expected<void, StoreError> Connection::set_extended_result_codes(bool on) {
  const int rc = sqlite3_extended_result_codes(connection_.get(), on ? 1 : 0);
  if (rc != SQLITE_OK) return std::unexpected(error_of(connection_.get(), rc));
  return {};
}

// Zero or a negative number turns waiting off, so a locked database then fails at once.
std::expected<void, StoreError> Connection::set_busy_timeout_ms(int milliseconds) {
  const int rc = sqlite3_busy_timeout(connection_.get(), milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(error_of(connection_.get(), rc));
  return {};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(connection_.get()); }

std::expected<Transaction, StoreError> Transaction::begin(Connection& connection) {
  // If BEGIN fails, no `Transaction` exists and no ROLLBACK follows. That matters when one is
  // already open: SQLite refuses the nested BEGIN, and the outer transaction stays untouched.
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return std::unexpected(std::move(begun.error()));
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // Also reached after SQLite rolled back on its own; the second ROLLBACK then fails harmlessly.
  if (connection_ != nullptr) (void)connection_->execute("ROLLBACK");
}

std::expected<void, StoreError> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(invalid("transaction already ended"));
  // A failed COMMIT keeps `connection_` set, so the caller may try again, and otherwise the
  // destructor rolls back.
  if (auto committed = connection_->execute("COMMIT"); !committed) return committed;
  connection_ = nullptr;
  return {};
}

}  // namespace app::store::sqlite
